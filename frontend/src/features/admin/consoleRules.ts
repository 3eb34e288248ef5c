import type { AdminSettings } from '../../lib/adminTypes';

// Status lines show the error as text: "Error: " and its message.
export function errorStatus(error: unknown): string {
  if (error instanceof Error) return `Error: ${error.message}`;
  return `Error: ${String(error)}`;
}

export const shortErrorLength = 160;

// The error's first line, cut to a length a dialog shows on one line.
export function shortErrorStatus(error: unknown): string {
  const full = errorStatus(error).trim();
  const firstLine = full.split(/\r?\n/, 1)[0].trim();
  return firstLine.length > shortErrorLength ? `${firstLine.slice(0, shortErrorLength - 1)}…` : firstLine;
}

export interface ProviderOption {
  value: 'auto' | 'spotify' | 'musicbrainz';
  label: string;
}

export interface EnrichmentProviders {
  options: ProviderOption[];
  defaultValue: ProviderOption['value'] | undefined;
}

export function spotifyConfigured(settings: AdminSettings): boolean {
  return settings.spotifyEnabled === true && settings.spotifyClientId !== '' && settings.spotifyClientSecret !== '';
}

// The providers the enrichment card offers, from the working copy.
export function enrichmentProviders(settings: AdminSettings): EnrichmentProviders {
  const spotify = spotifyConfigured(settings);
  const musicbrainz = settings.musicbrainzEnabled === true;
  const options: ProviderOption[] = [];
  if (spotify && musicbrainz) options.push({ value: 'auto', label: 'Auto (Spotify then MusicBrainz)' });
  if (spotify) options.push({ value: 'spotify', label: 'Spotify' });
  if (musicbrainz) options.push({ value: 'musicbrainz', label: 'MusicBrainz' });
  const defaultValue = spotify && musicbrainz ? 'auto' : spotify ? 'spotify' : musicbrainz ? 'musicbrainz' : undefined;
  return { options, defaultValue };
}

// A choice that is no longer offered falls back to the default, then to the first option.
export function effectiveProvider(choice: string | undefined, providers: EnrichmentProviders): string | undefined {
  const offered = (value: string | undefined) => providers.options.some((option) => option.value === value);
  if (offered(choice)) return choice;
  if (offered(providers.defaultValue)) return providers.defaultValue;
  return providers.options[0]?.value;
}

// A number field stores its entry as a number; an empty entry is 0.
export function numberEntry(text: string): number {
  if (text.trim() === '') return 0;
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

// Comma-separated genres: each piece trimmed, empty pieces dropped.
export function parseGenreText(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

const flagTypeLabels: Record<string, string> = { metadata_issue: 'Metadata', audio_issue: 'Audio', other: 'Other' };

export function flagTypeLabel(flagType: string): string {
  return flagTypeLabels[flagType] ?? flagType;
}

export function resolutionLabel(action: string | null | undefined): string {
  if (action === 'fixed') return 'Fixed';
  if (action === 'dismissed') return 'Dismissed';
  return 'Resolved (legacy)';
}

const providerLabels: Record<string, string> = { musicbrainz: 'MusicBrainz', auto: 'Auto', spotify: 'Spotify' };

export function enrichmentProviderLabel(provider: string | undefined): string {
  if (provider && providerLabels[provider]) return providerLabels[provider];
  return provider || 'Metadata';
}
