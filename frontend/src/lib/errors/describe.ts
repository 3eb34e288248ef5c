// How the reporter turns any thrown or logged value into text. Anything can be
// thrown or logged, so none of these may throw themselves.

function jsonText(value: unknown): string | undefined {
  try {
    return JSON.stringify(value);
  } catch {
    return undefined;
  }
}

function textProperty(value: unknown, key: 'name' | 'stack'): string | undefined {
  if (value === null || typeof value !== 'object') return undefined;
  try {
    const property = (value as Record<string, unknown>)[key];
    return typeof property === 'string' ? property : undefined;
  } catch {
    return undefined;
  }
}

export function describeValue(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message || value.name || 'Error';
  return jsonText(value) ?? 'Unknown error';
}

export function errorName(value: unknown): string | undefined {
  if (value instanceof Error) return value.name;
  return textProperty(value, 'name');
}

export function errorStack(value: unknown): string | undefined {
  if (value instanceof Error) return value.stack;
  return textProperty(value, 'stack');
}

// The JSON text of console arguments, or undefined when they cannot be written.
export function argumentsJson(args: unknown[]): string | undefined {
  return jsonText(args);
}
