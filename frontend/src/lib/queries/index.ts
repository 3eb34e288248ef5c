export * from './queryClient';
export * from './queryKeys';
export * from './catalogue';
export * from './playlists';
export * from './playlistMutations';
export * from './recommendationHints';
export * from './songPlaylists';
export * from './admin';
