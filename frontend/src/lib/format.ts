const pad2 = (n: number) => String(n).padStart(2, '0');
const finiteOrZero = (n: number) => (Number.isFinite(n) ? n : 0);

// "1:02:05" with hours, else "1:05".
export function formatDuration(seconds: number): string {
  const whole = Math.floor(finiteOrZero(seconds));
  const hours = finiteOrZero(Math.floor(whole / 3600));
  const minutes = finiteOrZero(Math.floor((whole % 3600) / 60));
  const secs = finiteOrZero(whole % 60);
  if (hours > 0) return `${hours}:${pad2(minutes)}:${pad2(secs)}`;
  return `${minutes}:${pad2(secs)}`;
}

const byteUnits = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

export type ByteUnit = (typeof byteUnits)[number];
export type BytePrinter = (value: number, unit: ByteUnit) => string;

const defaultBytePrinter: BytePrinter = (value, unit) => `${value.toFixed(2)} ${unit}`;

// Two decimals and the largest unit up to TB; 0, negatives and values that
// are not numbers show as 0 B.
export function formatBytes(bytes: number, printer: BytePrinter = defaultBytePrinter): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return printer(0, 'B');
  const whole = Math.floor(bytes);
  const index = whole < 1 ? 0 : Math.min(byteUnits.length - 1, Math.floor(Math.log(whole) / Math.log(1024)));
  return printer(bytes / Math.pow(1024, index), byteUnits[index]);
}

export function formatPercent(part: number, total: number, decimals = 0): string {
  if (total === 0) return '0%';
  const ratio = part / total;
  if (!Number.isFinite(ratio)) return '0%';
  const clamped = Math.min(1, Math.max(0, ratio));
  return `${(clamped * 100).toFixed(decimals)}%`;
}
