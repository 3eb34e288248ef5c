import type { SongItem } from '../../lib/types';

// The repeat/autoplay mode; its numbers are also the "autoplay" values of the
// playback session.
export enum AutoplayMode {
  Disabled = 0,
  Enabled = 1,
  RepeatSong = 2,
}

export const autoplayStorageKey = 'auralcrate-autoplay';
export const volumeStorageKey = 'auralcrate-volume';
export const lastSongStorageKey = 'auralcrate-last-song';
export const defaultVolume = 0.7;

export function isAutoplayMode(value: unknown): value is AutoplayMode {
  return value === AutoplayMode.Disabled || value === AutoplayMode.Enabled || value === AutoplayMode.RepeatSong;
}

// Storage may be missing or refuse (private modes, quotas): the player goes on
// with its defaults.
function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Nothing to do: the value lives on in memory.
  }
}

export function loadAutoplayMode(): AutoplayMode {
  const text = read(autoplayStorageKey);
  const value = text !== null && /^[0-9]$/.test(text.trim()) ? Number(text.trim()) : NaN;
  return isAutoplayMode(value) ? value : AutoplayMode.Disabled;
}

export function saveAutoplayMode(mode: AutoplayMode) {
  write(autoplayStorageKey, String(mode));
}

export function clampVolume(value: number): number {
  return Math.min(1, Math.max(0, value));
}

export function loadVolume(): number {
  const text = read(volumeStorageKey);
  if (text === null || text.trim() === '') return defaultVolume;
  const value = Number(text);
  return Number.isFinite(value) ? clampVolume(value) : defaultVolume;
}

// Two significant digits: 0.7 is written "0.70", 1 "1.0", 0.123 "0.12".
export function formatStoredVolume(volume: number): string {
  return clampVolume(volume).toPrecision(2);
}

export function saveVolume(volume: number) {
  write(volumeStorageKey, formatStoredVolume(volume));
}

export function loadLastSong(): SongItem | null {
  const text = read(lastSongStorageKey);
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (value && typeof value === 'object' && typeof (value as SongItem).id === 'string') return value as SongItem;
  } catch {
    // An unreadable value means no last song.
  }
  return null;
}

export function saveLastSong(song: SongItem) {
  write(lastSongStorageKey, JSON.stringify(song));
}
