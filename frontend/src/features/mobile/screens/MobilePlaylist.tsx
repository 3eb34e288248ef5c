import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { markPlaylistPlayed, postPlaylistCopy } from '../../../lib/api';
import { invalidateAfter, useDeletePlaylist, usePlaylist, usePlaylistTracks, useRemoveSongFromPlaylist } from '../../../lib/queries';
import { errorMessage, LoadError } from '../../../components/LoadError';
import { isLikedPlaylist } from '../../../lib/playlistKinds';
import { isNotFound } from '../../../lib/api/client';
import type { SongItem } from '../../../lib/types';
import { shuffleArray } from '../../player/queueOps';
import type { MobileOperations } from '../mobileOperations';
import { SwipeableSongButton } from '../SwipeableSongButton';
import { CollapsingScreen, countText } from './CollapsingScreen';
import { SongRowContent, useSongSheet } from './songRows';
import { CloseIcon } from '../../../components/icons';

export const phoneDeleteConfirmText = 'Delete this playlist?';

export function isGeneratedPlaylist(playlist: { defaultType?: string }) {
  return (playlist.defaultType ?? '').startsWith('for_you:');
}

const playableOf = (songs: SongItem[]) => songs.filter((song) => song.playable !== false);

export default function MobilePlaylist({ ops }: { ops: MobileOperations }) {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const client = useQueryClient();
  const playlist = usePlaylist(id);
  const tracks = usePlaylistTracks(id);
  const deletePlaylist = useDeletePlaylist();
  const removeSong = useRemoveSongFromPlaylist();
  const songSheet = useSongSheet({ onAddToQueue: ops.addToQueue, currentPlaylistIds: [id] });
  // A refused delete says why beside its button.
  const [deleteFailure, setDeleteFailure] = useState<string | null>(null);

  if (playlist.isLoading) return <div className="p-6 text-center text-sm text-neutral-400">Loading...</div>;
  if (playlist.isError && !isNotFound(playlist.error)) return <LoadError error={playlist.error} className="p-6 text-center" />;
  if (!playlist.data) return <div className="p-6 text-center text-neutral-300">Playlist not found</div>;

  const detail = playlist.data;
  const generated = isGeneratedPlaylist(detail);
  const songs = tracks.data ?? detail.songs ?? [];
  const playable = playableOf(songs);

  const start = (list: SongItem[]) => {
    if (list.length === 0) return;
    ops.initPlayback();
    ops.playSong(list[0], list);
    markPlaylistPlayed(id).catch((error: unknown) => console.error('Failed to mark playlist as played:', error));
  };
  const copy = async () => {
    try {
      const created = await postPlaylistCopy(id);
      void invalidateAfter(client, { kind: 'playlistCopied' });
      navigate(`/playlist/${encodeURIComponent(created.id)}`);
    } catch (error) {
      console.error('Failed to copy playlist:', error);
    }
  };
  const remove = async () => {
    if (!window.confirm(phoneDeleteConfirmText)) return;
    setDeleteFailure(null);
    try {
      await deletePlaylist.mutateAsync(id);
    } catch (error) {
      // Gone already (deleted elsewhere): what was asked for is done.
      if (!isNotFound(error)) {
        console.error('Failed to delete playlist:', error);
        setDeleteFailure(`Could not delete the playlist: ${errorMessage(error)}`);
        return;
      }
    }
    navigate('/library');
  };
  const removeFromPlaylist = (song: SongItem) =>
    removeSong.mutate(
      { playlistId: id, songId: song.id },
      { onError: (error) => console.error('Failed to remove song from playlist:', error) },
    );

  const action = 'rounded-full border border-neutral-600 px-4 py-1.5 text-sm';
  return (
    <>
      <CollapsingScreen
        title={detail.name}
        description={detail.description || undefined}
        countText={countText(detail.songCount ?? songs.length)}
        cover={detail.coverUrl}
        playDisabled={playable.length === 0}
        onPlay={() => start(playable)}
        onShuffle={() => start(shuffleArray(playable))}
        actions={
          generated ? (
            <button type="button" aria-label="Copy playlist to library" onClick={() => void copy()} className={action}>
              Copy
            </button>
          ) : isLikedPlaylist(detail) ? undefined : (
            <>
              <button type="button" aria-label="Delete playlist" onClick={() => void remove()} className={action}>
                Delete
              </button>
              {deleteFailure && (
                <p role="alert" className="text-sm text-red-400">
                  {deleteFailure}
                </p>
              )}
            </>
          )
        }
      >
        {songs.length === 0 ? (
          <div className="px-6 py-10 text-center">
            <p className="text-neutral-300">No songs yet</p>
            <p className="text-sm text-neutral-500">Add songs from search or albums</p>
          </div>
        ) : (
          songs.map((song, index) => {
            const current = ops.currentSong?.id === song.id;
            return (
              <div key={`${song.id}-${index}`} className="flex items-center">
                <SwipeableSongButton
                  className="flex-1"
                  disabled={song.playable === false}
                  onClick={() => {
                    ops.initPlayback();
                    ops.playSong(song, playable);
                  }}
                  onSwipeAdd={() => ops.addToQueue(song)}
                  onLongPress={() => songSheet.open(song)}
                >
                  <SongRowContent song={song} current={current} playing={current && ops.isPlaying} />
                </SwipeableSongButton>
                {!generated && (
                  <button type="button" aria-label="Remove from playlist" title="Remove from playlist" onClick={() => removeFromPlaylist(song)} className="shrink-0 p-3 text-neutral-500">
                    <CloseIcon className="h-4 w-4" />
                  </button>
                )}
              </div>
            );
          })
        )}
      </CollapsingScreen>
      {songSheet.sheet}
    </>
  );
}
