// The server takes a reason of at most 80 characters; counted in code points,
// so an emoji is one character as it is to the user.
export const reportDetailsLimit = 80;

export const reportTypes = [
  { label: 'Metadata issue', value: 'metadata_issue' },
  { label: 'Audio issue', value: 'audio_issue' },
  { label: 'Other', value: 'other' },
] as const;

export function codePointLength(text: string): number {
  return Array.from(text).length;
}

export function limitDetails(text: string): string {
  const points = Array.from(text);
  return points.length > reportDetailsLimit ? points.slice(0, reportDetailsLimit).join('') : text;
}

export function detailsCounter(text: string): string {
  return `${codePointLength(text)}/${reportDetailsLimit}`;
}
