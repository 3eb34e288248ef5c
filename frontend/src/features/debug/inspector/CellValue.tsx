import { describeCell } from './cellRules';

const kindClass = {
  null: 'italic text-neutral-500',
  text: 'text-neutral-200',
  identifier: 'font-mono text-xs text-neutral-500',
  number: 'font-mono text-sky-300',
  json: 'font-mono text-xs text-neutral-300',
} as const;

export function CellValue({ value }: { value: unknown }) {
  const cell = describeCell(value);
  if (cell.kind === 'boolean') {
    const colour = value ? 'bg-green-900 text-green-300' : 'bg-red-900 text-red-300';
    return <span className={`rounded px-1.5 py-0.5 text-xs ${colour}`}>{cell.text}</span>;
  }
  return <span className={kindClass[cell.kind]}>{cell.text}</span>;
}
