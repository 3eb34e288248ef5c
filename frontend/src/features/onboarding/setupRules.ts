export interface SetupFields {
  unprocessedDir: string;
  processedDir: string;
  unprocessableDir: string;
  opusKbps: number;
  parallel: number;
  reconvertOpus: boolean;
  deleteAfterImport: boolean;
  spotifyEnabled: boolean;
  spotifyClientId: string;
  spotifyClientSecret: string;
  normalizationEnabled: boolean;
  targetLufs: number;
  truePeakLimit: number;
}

export const startingFields: SetupFields = {
  unprocessedDir: '',
  processedDir: '',
  unprocessableDir: '',
  opusKbps: 128,
  parallel: 4,
  reconvertOpus: false,
  deleteAfterImport: false,
  spotifyEnabled: false,
  spotifyClientId: '',
  spotifyClientSecret: '',
  normalizationEnabled: false,
  targetLufs: -14,
  truePeakLimit: -1,
};

export const fieldKeys = Object.keys(startingFields) as (keyof SetupFields)[];

export const processingProfiles = [
  { name: 'Mobile', description: 'Smaller files, low CPU usage', opusKbps: 96, parallel: 2 },
  { name: 'Balanced', description: 'Recommended default', opusKbps: 128, parallel: 4 },
  { name: 'High quality', description: 'Larger files, best quality', opusKbps: 192, parallel: 4 },
];

// An entry that is empty, unreadable or 0 gives the fallback.
export function readInteger(entry: string, fallback: number): number {
  const value = parseInt(entry, 10);
  return Number.isFinite(value) && value !== 0 ? value : fallback;
}

export function readReal(entry: string, fallback: number): number {
  const value = parseFloat(entry);
  return Number.isFinite(value) && value !== 0 ? value : fallback;
}

export function fieldsFrom(settings: Record<string, unknown>): SetupFields {
  const fields = { ...startingFields };
  for (const key of fieldKeys) {
    const value = settings[key];
    if (typeof value === typeof startingFields[key]) (fields as Record<string, unknown>)[key] = value;
  }
  return fields;
}

export function saveBody(loaded: Record<string, unknown>, fields: SetupFields): Record<string, unknown> {
  return { ...loaded, ...fields, onboardingCompleted: true };
}

// The fields the server stored otherwise than entered (it resets values out
// of range); the secret is never sent back, so it is not compared.
export function changedFields(stored: Record<string, unknown>, fields: SetupFields): { key: keyof SetupFields; stored: unknown }[] {
  return fieldKeys
    .filter((key) => key !== 'spotifyClientSecret' && key in stored && stored[key] !== fields[key])
    .map((key) => ({ key, stored: stored[key] }));
}
