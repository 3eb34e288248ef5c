import type { QueryClient, QueryKey } from '@tanstack/react-query';
import {
  adminQueryKeys,
  homeKeyPrefix,
  insightsKeyPrefix,
  libraryCollectionsKey,
  queryKeys,
  recommendationHintsKey,
  songPlaylistsKey,
  userPreferencesKeyPrefix,
} from './queryKeys';

// Every change the client makes to the server, and which cached reads show
// what it changed. Screens refresh through this table only, so a screen that
// shows something gains its key here once instead of at every call site.
export type ClientChange =
  | { kind: 'playlistCreated' }
  | { kind: 'playlistDeleted'; playlistId: string }
  | { kind: 'playlistCopied' }
  | { kind: 'playlistsReordered' }
  // A played playlist moves up in lists ordered by use.
  | { kind: 'playlistPlayed' }
  | { kind: 'playlistSongsChanged'; playlistId: string; songIds: string[] }
  // The liked playlist's id is not known to the caller.
  | { kind: 'likedSongsChanged'; songIds: string[] }
  | { kind: 'albumLibraryChanged' }
  | { kind: 'recommendationHintChanged' }
  | { kind: 'songFlagged' }
  | { kind: 'flagResolved' }
  | { kind: 'songMetadataChanged' }
  | { kind: 'songGenresChanged' }
  | { kind: 'songAudioReplaced' }
  | { kind: 'songDeleted' }
  | { kind: 'serverSettingsSaved' }
  | { kind: 'pendingFileReprocessed' }
  | { kind: 'pendingFileDeleted' }
  | { kind: 'forYouRefreshed' };

export type ClientChangeKind = ClientChange['kind'];

// Prefixes: ["playlist"] also matches ["playlist", id].
const allPlaylists = ['playlist'] as const;
const allPlaylistTracks = ['playlistTracks'] as const;
const allSearches = ['search'] as const;
const allAlbums = ['album'] as const;
const allArtists = ['artist'] as const;
const allFlags = ['admin', 'flags'] as const;

// What a song's rows look like wherever songs are listed.
const songRows: QueryKey[] = [
  allSearches,
  adminQueryKeys.songSearchPrefix,
  allAlbums,
  allArtists,
  queryKeys.albums,
  homeKeyPrefix,
  allPlaylists,
  allPlaylistTracks,
  libraryCollectionsKey,
  allFlags,
];

const playlistLists: QueryKey[] = [queryKeys.playlists, libraryCollectionsKey];

export function keysTouchedBy(change: ClientChange): QueryKey[] {
  switch (change.kind) {
    case 'playlistCreated':
    case 'playlistCopied':
    case 'playlistsReordered':
    case 'playlistPlayed':
      return playlistLists;
    case 'playlistDeleted':
      return [...playlistLists, queryKeys.playlist(change.playlistId), queryKeys.playlistTracks(change.playlistId)];
    case 'playlistSongsChanged':
      return [
        ...playlistLists,
        queryKeys.playlist(change.playlistId),
        queryKeys.playlistTracks(change.playlistId),
        ...change.songIds.map(songPlaylistsKey),
      ];
    case 'likedSongsChanged':
      return [...playlistLists, allPlaylists, allPlaylistTracks, ...change.songIds.map(songPlaylistsKey)];
    case 'albumLibraryChanged':
      return [libraryCollectionsKey];
    case 'recommendationHintChanged':
      return [recommendationHintsKey, homeKeyPrefix, insightsKeyPrefix];
    case 'songFlagged':
    case 'flagResolved':
      return [allFlags, adminQueryKeys.overviewCounts];
    case 'songMetadataChanged':
    case 'songAudioReplaced':
      return [...songRows, adminQueryKeys.stats];
    case 'songGenresChanged':
      return [...songRows, adminQueryKeys.missingGenresPrefix, adminQueryKeys.overviewCounts];
    case 'songDeleted':
      return [...songRows, ...playlistLists, adminQueryKeys.stats, adminQueryKeys.overviewCounts, adminQueryKeys.missingGenresPrefix];
    case 'serverSettingsSaved':
      // Normalisation and the recommender's switches reach each user through
      // the preferences reply; the For You playlists through the home reply.
      return [adminQueryKeys.settings, adminQueryKeys.stats, adminQueryKeys.overviewCounts, userPreferencesKeyPrefix, homeKeyPrefix];
    case 'pendingFileReprocessed':
      return [adminQueryKeys.pending, adminQueryKeys.stats];
    case 'pendingFileDeleted':
      return [adminQueryKeys.pending];
    case 'forYouRefreshed':
      return [homeKeyPrefix];
  }
}

// Marks every read the change touched as stale; those on screen refetch.
export async function invalidateAfter(client: QueryClient, change: ClientChange): Promise<void> {
  await Promise.all(keysTouchedBy(change).map((queryKey) => client.invalidateQueries({ queryKey })));
}
