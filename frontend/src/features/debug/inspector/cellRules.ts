// How the inspector shows one database value. Values are shown as text only,
// never as markup.

export type CellKind = 'null' | 'text' | 'identifier' | 'number' | 'boolean' | 'json';

export interface CellDisplay {
  kind: CellKind;
  text: string;
}

export const maxCellLength = 300;

const hexLike = /^[0-9a-fA-F-]+$/;
const digitsOnly = /^[0-9]+$/;

// Ids, hashes and timestamps stored as text read better muted and monospaced.
function looksLikeIdentifier(text: string): boolean {
  return (hexLike.test(text) && text.length >= 20) || (digitsOnly.test(text) && text.length >= 10);
}

export function describeCell(value: unknown): CellDisplay {
  if (value === null || value === undefined) return { kind: 'null', text: 'null' };
  if (typeof value === 'string') {
    const text = value.length > maxCellLength ? `${value.slice(0, maxCellLength)}...` : value;
    return { kind: looksLikeIdentifier(value) ? 'identifier' : 'text', text };
  }
  if (typeof value === 'number') return { kind: 'number', text: String(value) };
  if (typeof value === 'boolean') return { kind: 'boolean', text: value ? 'true' : 'false' };
  return { kind: 'json', text: JSON.stringify(value) ?? String(value) };
}
