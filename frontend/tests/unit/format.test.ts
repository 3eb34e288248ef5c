import { describe, expect, it } from 'vitest';
import { formatBytes, formatDuration, formatPercent } from '../../src/lib/format';

describe('formatDuration', () => {
  it.each([
    [3725, '1:02:05'],
    [65, '1:05'],
    [59.9, '0:59'],
    [0, '0:00'],
    [3600, '1:00:00'],
    [Number.NaN, '0:00'],
    [Number.POSITIVE_INFINITY, '0:00'],
  ])('%s seconds read %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0.00 B'],
    [1536, '1.50 KB'],
    [1023, '1023.00 B'],
    [1024 ** 3 * 2.5, '2.50 GB'],
    [1024 ** 4 * 3, '3.00 TB'],
    // Beyond TB the value grows instead of naming a unit that does not exist.
    [1024 ** 5, '1024.00 TB'],
    [-5, '0.00 B'],
    [Number.NaN, '0.00 B'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('hands value and unit to a printer of the caller', () => {
    expect(formatBytes(2048, (value, unit) => `${value}${unit}`)).toBe('2KB');
  });
});

describe('formatPercent', () => {
  it.each([
    [3, 0, 0, '0%'],
    [1, 3, 1, '33.3%'],
    [5, 4, 0, '100%'],
    [-1, 4, 0, '0%'],
    [Number.NaN, 4, 0, '0%'],
  ])('%s of %s with %s decimals reads %s', (part, total, decimals, text) => {
    expect(formatPercent(part, total, decimals)).toBe(text);
  });
});
