// The keys of the shared server state. Arrays compare by value, so a prefix
// such as ["home"] matches every key that begins with it.
export const queryKeys = {
  playlists: ['playlists'] as const,
  playlist: (id: string | null) => ['playlist', id] as const,
  playlistTracks: (id: string | null) => ['playlistTracks', id] as const,
  search: (q: string) => ['search', q] as const,
  albums: ['albums'] as const,
  homeSections: (n: number) => ['home', 'sections', n] as const,
};

export const libraryCollectionsKey = ['library-collections'] as const;
export const songPlaylistsKey = (songId: string) => ['song-playlists', { id: songId }] as const;
export const recommendationHintsKey = ['recommendation-hints'] as const;
export const homeKeyPrefix = ['home'] as const;
export const insightsKeyPrefix = ['insightsOverview'] as const;

// Every key of the administration data begins with "admin", so the console's
// caches never mix with the listeners' ones.
export const adminQueryKeys = {
  all: ['admin'] as const,
  settings: ['admin', 'settings'] as const,
  stats: ['admin', 'stats'] as const,
  pending: ['admin', 'pending'] as const,
  flags: (status: string) => ['admin', 'flags', status] as const,
  missingGenresPrefix: ['admin', 'missing-genres'] as const,
  missingGenres: (limit: number, offset: number) => ['admin', 'missing-genres', limit, offset] as const,
  overviewCounts: ['admin', 'overview-counts'] as const,
  songSearchPrefix: ['admin', 'song-search'] as const,
  songSearch: (q: string) => ['admin', 'song-search', q] as const,
};

// Keyed by user, so that one user's reply never shows for the next.
export const userPreferencesKeyPrefix = ['user-preferences'] as const;
export const userPreferencesKey = (userId: string | null) => ['user-preferences', userId] as const;
