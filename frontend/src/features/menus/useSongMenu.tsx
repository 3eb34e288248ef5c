import { errorMessage } from '../../components/LoadError';
import { useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useNavigate } from 'react-router-dom';
import { buildMenu, type MenuBuilder, type MenuDescription } from '../../components/contextMenu';
import { useFlaggedSongs } from '../../contexts/FlaggedProvider';
import { usePlaylistContext } from '../../contexts/PlaylistProvider';
import { useSongActions } from '../../contexts/SongActionsProvider';
import { useUndoToast } from '../../contexts/UndoToastProvider';
import { fetchSongPlaylistIds, flagSong, postLikedSong, postPlaylistSong, resolveSongFlag } from '../../lib/api';
import { invalidateAfter, useRecommendationHints } from '../../lib/queries';
import type { HintAction, SongItem } from '../../lib/types';
import { useAuth } from '../auth/AuthProvider';

export interface SongMenuOptions {
  removeFromPlaylist?: (song: SongItem) => void;
  albumCtx?: string;
}

export const playlistSearch = { placeholder: 'Find a playlist' };

const flagKinds: [string, string][] = [
  ['Playback', 'audio_issue'],
  ['Metadata', 'metadata_issue'],
  ['Other', 'other'],
];

export function artistPath(idOrName: string) {
  return `/artist/${encodeURIComponent(idOrName)}`;
}

// A refused action says why in the toast instead of looking done.
export function useActionFailure() {
  const { showUndoToast } = useUndoToast();
  return useCallback(
    (action: () => Promise<unknown>) => () => {
      void action().catch((error: unknown) => showUndoToast(errorMessage(error)));
    },
    [showUndoToast],
  );
}

// The items of a song's context menu; built once the song's playlist
// membership is known.
export function useSongMenu(options: SongMenuOptions = {}) {
  const { playlists, requestPlaylist } = usePlaylistContext();
  const { addToQueue, editSong } = useSongActions();
  const { user } = useAuth();
  const { songHints, setSongHint } = useRecommendationHints();
  const flagged = useFlaggedSongs();
  const { showUndoToast } = useUndoToast();
  const navigate = useNavigate();
  const guarded = useActionFailure();
  const { removeFromPlaylist, albumCtx } = options;
  const client = useQueryClient();

  return useCallback(
    (song: SongItem): MenuDescription => {
      const hintItem = (b: MenuBuilder, action: 'more' | 'less', setText: string, clearText: string) => {
        const current = songHints.get(song.id)?.action;
        const on = current === action;
        return b.item(
          b.label(on ? clearText : setText),
          guarded(async () => {
            const next: HintAction = on ? 'clear' : action;
            await setSongHint.mutateAsync({ songId: song.id, action: next });
            const previous: HintAction = current ?? 'clear';
            showUndoToast('Updated recommendation hint', () => {
              setSongHint.mutate({ songId: song.id, action: previous });
            });
          }),
        );
      };

      const items = buildMenu(async (b) => {
        const memberships = new Set(await fetchSongPlaylistIds(song.id));
        const artists = song.artists ?? [];
        const flagId = flagged.getFlag(song.id);
        return [
          b.menu(
            b.label('Add to playlist'),
            (inner) => [
              inner.item(inner.label('Create playlist'), () => void requestPlaylist({ songIds: [song.id] }), {
                key: true,
              }),
              inner.separator({ hide: 'no-results' }),
              playlists
                .filter((playlist) => !memberships.has(playlist.id))
                .map((playlist) =>
                  inner.item(
                    inner.label(playlist.name),
                    guarded(async () => {
                      await postPlaylistSong(playlist.id, song.id);
                      await invalidateAfter(client, {
                        kind: 'playlistSongsChanged',
                        playlistId: playlist.id,
                        songIds: [song.id],
                      });
                    }),
                    { key: playlist.name },
                  ),
                ),
            ],
            { search: playlistSearch },
          ),
          removeFromPlaylist && b.item(b.label('Remove from this playlist'), () => removeFromPlaylist(song)),
          b.item(
            b.label('Save to your Liked Songs'),
            guarded(async () => {
              await postLikedSong(song.id);
              await invalidateAfter(client, { kind: 'likedSongsChanged', songIds: [song.id] });
            }),
          ),
          b.item(b.label('Add to queue'), () => addToQueue(song)),
          hintItem(b, 'more', 'Play more like this', 'Clear "Play more" hint'),
          hintItem(b, 'less', 'Play less like this', 'Clear "Play less" hint'),
          b.separator(),
          artists.length === 1
            ? b.item(b.label('Go to artist'), () => navigate(artistPath(artists[0].id)), { link: true })
            : artists.length > 1
              ? b.menu(
                  b.label('Go to artist'),
                  artists.map((artist) =>
                    b.item(b.label(artist.name), () => navigate(artistPath(artist.id)), { link: true }),
                  ),
                )
              : b.item(b.label('Go to artist'), () => navigate(artistPath(song.artist)), { link: true }),
          !!song.albumId &&
            song.albumId !== albumCtx &&
            b.item(b.label('Go to album'), () => navigate(`/album/${encodeURIComponent(song.albumId)}`), {
              link: true,
            }),
          user && [
            b.separator(),
            flagId !== undefined
              ? user.isAdmin
                ? b.item(b.label('Remove flag'), () => {
                    void resolveSongFlag(flagId, 'dismissed').then(
                      () => {
                        flagged.unflag(song.id);
                        void invalidateAfter(client, { kind: 'flagResolved' });
                      },
                      () => {},
                    );
                  })
                : b.item(b.label('Flagged'), () => {}, { disabled: true })
              : b.menu(
                  b.label('Flag issue'),
                  flagKinds.map(([text, flagType]) =>
                    b.item(b.label(text), () => {
                      void flagSong(song.id, flagType, '').then(
                        (reply) => {
                          if (reply && typeof reply.flagId === 'string' && reply.flagId !== '') {
                            flagged.flag(song.id, reply.flagId);
                          }
                          void invalidateAfter(client, { kind: 'songFlagged' });
                        },
                        () => {},
                      );
                    }),
                  ),
                ),
            user.isAdmin && b.item(b.label('Edit metadata'), () => editSong(song)),
          ],
        ];
      });
      return { items };
    },
    [
      playlists,
      requestPlaylist,
      addToQueue,
      editSong,
      user,
      songHints,
      setSongHint,
      flagged,
      showUndoToast,
      navigate,
      guarded,
      removeFromPlaylist,
      albumCtx,
      client,
    ],
  );
}
