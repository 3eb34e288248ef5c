import type { AdminSettings } from '../../lib/adminTypes';

export type FieldControl =
  | { kind: 'text'; placeholder: string; fullWidth?: boolean }
  | { kind: 'password'; placeholder: string }
  | { kind: 'number'; min?: number; max?: number; step?: number }
  | { kind: 'checkbox' };

export type SettingsKey = Extract<keyof AdminSettings, string>;

export interface SettingsField {
  key: SettingsKey;
  label: string;
  description?: string;
  control: FieldControl;
}

const text = (placeholder: string, fullWidth = false): FieldControl => ({ kind: 'text', placeholder, fullWidth });
const number = (min?: number, max?: number, step?: number): FieldControl => ({ kind: 'number', min, max, step });
const checkbox: FieldControl = { kind: 'checkbox' };

// The fields of the configuration form, by group, in the order they are shown.
export const settingsFields = {
  directories: [
    { key: 'unprocessedDir', label: 'Unprocessed Directory', description: 'Where new music files are placed for processing', control: text('/path/to/unprocessed') },
    { key: 'processedDir', label: 'Processed Directory', description: 'Where organized and converted files are stored', control: text('/path/to/processed') },
    { key: 'unprocessableDir', label: 'Unprocessable Directory', description: "Where files that can't be processed are moved", control: text('/path/to/unprocessable', true) },
  ],
  processing: [
    { key: 'opusKbps', label: 'Opus Bitrate (kbps)', description: 'Audio quality for transcoded files (16-512)', control: number(16, 512) },
    { key: 'parallel', label: 'Parallel Processing', description: 'Number of files to process simultaneously', control: number(1, 64) },
    { key: 'reconvertOpus', label: 'Reconvert existing Opus files', description: 'Re-process Opus files that are already in the processed directory', control: checkbox },
    { key: 'deleteAfterImport', label: 'Delete original after import', description: 'Remove source files from unprocessed directory after successful processing', control: checkbox },
  ],
  access: [
    { key: 'registrationEnabled', label: 'Enable User Registration', description: 'Allow new users to create accounts on your server', control: checkbox },
    { key: 'allowUserFlags', label: 'Allow User Flagging', description: 'Let non-admin users flag song and album issues', control: checkbox },
  ],
  spotify: [
    { key: 'spotifyEnabled', label: 'Enable', control: checkbox },
    { key: 'spotifyClientId', label: 'Spotify Client ID', control: text('Your Spotify Client ID') },
    { key: 'spotifyClientSecret', label: 'Spotify Client Secret', control: { kind: 'password', placeholder: 'Your Spotify Client Secret' } },
  ],
  musicbrainz: [{ key: 'musicbrainzEnabled', label: 'Enable', control: checkbox }],
  loudness: [
    { key: 'normalizationEnabled', label: 'Enable', control: checkbox },
    { key: 'targetLufs', label: 'Target LUFS', description: 'Integrated loudness target (typical: -14 for streaming)', control: number(-24, -5, 0.5) },
    { key: 'truePeakLimit', label: 'True Peak Limit (dB)', description: 'Maximum peak level to prevent clipping (typical: -1 dB)', control: number(-6, 0, 0.5) },
  ],
  recommendations: [
    { key: 'recHistoryWindowDays', label: 'History Window (days)', description: 'How many days of history to consider (0 = all history)', control: number(0) },
    { key: 'recencyWeightDays', label: 'Recency Weight (days)', description: 'How much to favor recent plays (0 = no time decay)', control: number(0) },
  ],
  forYou: [
    { key: 'forYouEnabled', label: 'Enable', control: checkbox },
    { key: 'forYouRefreshHours', label: 'Refresh cadence (hours)', description: 'How often playlists become stale and refresh in background', control: number(1, 720) },
    { key: 'forYouMaxSongs', label: 'Max songs per playlist', description: 'Maximum generated tracks in each For You playlist', control: number(1, 100) },
  ],
  forYouAdvanced: [
    { key: 'forYouNewlyAddedDays', label: 'Newly Added window (days)', control: number(1) },
    { key: 'forYouRediscoverDays', label: 'Rediscover inactivity (days)', control: number(1) },
    { key: 'forYouFavoritesRecentExclusionDays', label: 'Favorites recent exclusion (days)', control: number(1) },
    { key: 'forYouMinChangePercent', label: 'Minimum refresh change (%)', description: 'Target share of tracks replaced each refresh when enough candidates exist', control: number(0, 100) },
    { key: 'forYouTemplateNewlyAdded', label: 'Template: Newly Added', description: 'Unheard songs recently added to the library', control: checkbox },
    { key: 'forYouTemplateYouMightLike', label: 'Template: You Might Like', description: 'Recommendation-driven discovery playlist', control: checkbox },
    { key: 'forYouTemplateRediscover', label: 'Template: Rediscover', description: 'Songs you played before but not recently', control: checkbox },
    { key: 'forYouTemplateBecauseYouLiked', label: 'Template: Because You Liked', description: 'More songs from artists in your liked songs', control: checkbox },
    { key: 'forYouTemplateFavoritesMix', label: 'Template: Favorites Mix', description: 'High-affinity songs rotated over time', control: checkbox },
  ],
} satisfies Record<string, SettingsField[]>;

export const allSettingsFields: SettingsField[] = Object.values(settingsFields).flat();

// The secret never comes back (the reply holds a placeholder), so only the
// other fields can show what the server stored in place of what was sent.
export function savedStatus(sent: AdminSettings, stored: AdminSettings): string {
  const kept = allSettingsFields
    .filter((field) => field.key !== 'spotifyClientSecret' && stored[field.key] !== sent[field.key])
    .map((field) => `${String(stored[field.key])} for ${field.label}`);
  return kept.length === 0 ? 'Saved' : `Saved; the server kept ${kept.join(', ')}`;
}
