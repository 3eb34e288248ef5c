const platformColours: Record<string, string> = {
  web: 'bg-sky-900 text-sky-200',
  ios: 'bg-violet-900 text-violet-200',
  android: 'bg-green-900 text-green-200',
  desktop: 'bg-amber-900 text-amber-200',
};

export function PlatformBadge({ platform }: { platform: string }) {
  const colour = platformColours[platform] ?? 'bg-neutral-700 text-neutral-200';
  return <span className={`inline-block rounded px-2 py-0.5 text-xs font-medium ${colour}`}>{platform}</span>;
}
