export * from './client';
export * from './auth';
export * from './catalogue';
export * from './listening';
export * from './playback';
export * from './playlists';
export * from './admin';
