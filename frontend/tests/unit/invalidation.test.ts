import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { invalidateAfter, type ClientChange } from '../../src/lib/queries/invalidation';
import { adminQueryKeys, homeKeyPrefix, libraryCollectionsKey, queryKeys, songPlaylistsKey, userPreferencesKey } from '../../src/lib/queries/queryKeys';
import { albumKey } from '../../src/features/pages/AlbumPage';
import { phoneAlbumKey } from '../../src/features/mobile/screens/MobileAlbum';

// The screens of each report: the key a screen reads, and the changes after
// which it must show the server's new answer.
const screens: [string, readonly unknown[], ClientChange[]][] = [
  ['sidebar playlist counts', queryKeys.playlists, [
    { kind: 'playlistSongsChanged', playlistId: 'road', songIds: ['s1'] },
    { kind: 'likedSongsChanged', songIds: ['s1'] },
    { kind: 'playlistCreated' },
    { kind: 'playlistDeleted', playlistId: 'road' },
    { kind: 'playlistsReordered' },
    { kind: 'songDeleted' },
  ]],
  ['the liked songs page', queryKeys.playlist('liked-id'), [{ kind: 'likedSongsChanged', songIds: ['s1'] }]],
  ['the liked songs list', queryKeys.playlistTracks('liked-id'), [{ kind: 'likedSongsChanged', songIds: ['s1'] }]],
  ['the open playlist', queryKeys.playlistTracks('road'), [{ kind: 'playlistSongsChanged', playlistId: 'road', songIds: ['s1'] }]],
  ['saved albums', libraryCollectionsKey, [{ kind: 'albumLibraryChanged' }, { kind: 'playlistSongsChanged', playlistId: 'road', songIds: ['s1'] }]],
  ['a song\'s playlist marks', songPlaylistsKey('s1'), [
    { kind: 'playlistSongsChanged', playlistId: 'road', songIds: ['s1'] },
    { kind: 'likedSongsChanged', songIds: ['s1'] },
  ]],
  ['the Reports badge', adminQueryKeys.overviewCounts, [{ kind: 'flagResolved' }, { kind: 'songFlagged' }, { kind: 'songGenresChanged' }]],
  ['pending flags', adminQueryKeys.flags('pending'), [{ kind: 'flagResolved' }, { kind: 'songFlagged' }, { kind: 'songMetadataChanged' }]],
  ['resolved flags', adminQueryKeys.flags('resolved'), [{ kind: 'flagResolved' }]],
  ['Song Tools rows', adminQueryKeys.songSearch('salt'), [{ kind: 'songMetadataChanged' }, { kind: 'songAudioReplaced' }, { kind: 'songDeleted' }]],
  ['search results', queryKeys.search('salt'), [{ kind: 'songMetadataChanged' }, { kind: 'songGenresChanged' }]],
  ['the desktop album page', albumKey('al1'), [{ kind: 'songMetadataChanged' }]],
  ['the phone album page', phoneAlbumKey('al1'), [{ kind: 'songMetadataChanged' }]],
  ['the normalization note', userPreferencesKey('u1'), [{ kind: 'serverSettingsSaved' }]],
  ['the For You row', queryKeys.homeSections(12), [{ kind: 'forYouRefreshed' }, { kind: 'serverSettingsSaved' }, { kind: 'recommendationHintChanged' }]],
  ['the console settings', adminQueryKeys.settings, [{ kind: 'serverSettingsSaved' }]],
  ['pending files', adminQueryKeys.pending, [{ kind: 'pendingFileReprocessed' }, { kind: 'pendingFileDeleted' }]],
];

function stalenessAfter(key: readonly unknown[], change: ClientChange): Promise<boolean> {
  const client = new QueryClient();
  client.setQueryData(key, { shown: true });
  return invalidateAfter(client, change).then(() => client.getQueryState(key)?.isInvalidated === true);
}

describe('the invalidation table', () => {
  it.each(screens.flatMap(([screen, key, changes]) => changes.map((change) => [screen, change.kind, key, change] as const)))(
    '%s follows %s',
    async (_screen, _kind, key, change) => {
      expect(await stalenessAfter(key, change)).toBe(true);
    },
  );

  it.each([
    ['another playlist', queryKeys.playlistTracks('other'), { kind: 'playlistSongsChanged', playlistId: 'road', songIds: ['s1'] }],
    ['another song\'s marks', songPlaylistsKey('s2'), { kind: 'playlistSongsChanged', playlistId: 'road', songIds: ['s1'] }],
    ['the home page', homeKeyPrefix, { kind: 'albumLibraryChanged' }],
    ['the settings', adminQueryKeys.settings, { kind: 'flagResolved' }],
  ] as const)('leaves %s alone', async (_screen, key, change) => {
    expect(await stalenessAfter(key, change as ClientChange)).toBe(false);
  });

});
