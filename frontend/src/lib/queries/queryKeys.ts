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
