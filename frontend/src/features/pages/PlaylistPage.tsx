import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { PlayIcon, ShuffleIcon } from '../../components/icons';
import { isNotFound } from '../../lib/api/client';
import { errorMessage, LoadError } from '../../components/LoadError';
import { deletePlaylistById, deletePlaylistSong, markPlaylistPlayed, postPlaylistCopy } from '../../lib/api';
import { isLikedPlaylist } from '../../lib/playlistKinds';
import { invalidateAfter, usePlaylist, usePlaylistTracks } from '../../lib/queries';
import type { PlaylistDetail, SongItem } from '../../lib/types';
import { playableOnly, type PagePlaybackProps } from '../catalogue/pagePlayback';
import { songCountLabel } from '../catalogue/SectionRow';
import { SongList } from '../catalogue/SongList';
import { shuffleArray } from '../player/queueOps';

export const playlistPageStep = 100;
export const deleteConfirmText = 'Are you sure you want to delete this playlist?';

export function isReadOnlyPlaylist(playlist: { defaultType?: string }) {
  return (playlist.defaultType ?? '').startsWith('for_you:');
}

// The first page at once (with the playlist), the whole list behind it: play,
// shuffle and removal use the whole list. Both are the shared playlist reads,
// so that a change made anywhere (a menu, the player bar) shows here.
function usePlaylistSongs(id: string) {
  const client = useQueryClient();
  const detail = usePlaylist(id);
  const tracks = usePlaylistTracks(id);
  const playlist: PlaylistDetail | null = detail.data ?? null;
  const songs: SongItem[] = tracks.data ?? playlist?.songs ?? [];
  const state: 'loading' | 'ready' | 'failed' = detail.isLoading ? 'loading' : detail.isError ? 'failed' : 'ready';
  const reload = useCallback(
    (songIds: string[]) => invalidateAfter(client, { kind: 'playlistSongsChanged', playlistId: id, songIds }),
    [client, id],
  );
  return { playlist, songs, state, failure: detail.error, reload };
}

export default function PlaylistPage({ onPlay, currentSong, isPlaying }: PagePlaybackProps) {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const { playlist, songs, state, failure, reload } = usePlaylistSongs(id);
  const client = useQueryClient();
  // A refused delete says why beside its button.
  const [deleteFailure, setDeleteFailure] = useState<string | null>(null);

  if (state === 'loading') return <div className="p-8 text-neutral-400">Loading playlist...</div>;
  if (state === 'failed') return <LoadError error={failure} className="p-8" />;
  if (!playlist) return <div className="p-8 text-neutral-300">Playlist not found</div>;

  const readOnly = isReadOnlyPlaylist(playlist);
  const playable = playableOnly(songs);
  const markPlayed = async () => {
    try {
      await markPlaylistPlayed(id);
      await invalidateAfter(client, { kind: 'playlistPlayed' });
    } catch (error) {
      console.error('Failed to mark playlist as played:', error);
    }
  };
  const start = (list: SongItem[]) => {
    if (list.length === 0) return;
    onPlay(list[0], list);
    void markPlayed();
  };
  const remove = readOnly
    ? undefined
    : (songId: string) => {
        void deletePlaylistSong(id, songId).then(
          () => void reload([songId]),
          (error: unknown) => console.error('Failed to remove song from playlist:', error),
        );
      };

  return (
    <section className="p-8">
      <header className="mb-6 flex items-end gap-6">
        {playlist.coverUrl ? (
          <img src={playlist.coverUrl} alt="" className="h-48 w-48 rounded object-cover shadow-lg" />
        ) : (
          <div className="flex h-48 w-48 items-center justify-center rounded bg-neutral-800 text-6xl text-neutral-500">♪</div>
        )}
        <div className="min-w-0">
          <p className="text-xs uppercase text-neutral-400">Playlist</p>
          <h1 className="truncate text-4xl font-bold">{playlist.name}</h1>
          {playlist.description && <p className="mt-2 text-sm text-neutral-400">{playlist.description}</p>}
          <p className="mt-2 text-sm text-neutral-300">{songCountLabel(playlist.songCount)}</p>
        </div>
      </header>
      <div className="mb-6 flex items-center gap-3">
        <button
          type="button"
          aria-label="Play playlist"
          title="Play playlist"
          disabled={playable.length === 0}
          onClick={() => start(playable)}
          className="rounded-full bg-green-500 p-3 text-black hover:bg-green-400 disabled:opacity-40"
        >
          <PlayIcon className="h-5 w-5" />
        </button>
        <button
          type="button"
          aria-label="Shuffle playlist"
          title="Shuffle playlist"
          disabled={playable.length === 0}
          onClick={() => start(shuffleArray(playable))}
          className="rounded-full border border-neutral-600 p-3 hover:border-white disabled:opacity-40"
        >
          <ShuffleIcon className="h-5 w-5" />
        </button>
        {readOnly ? (
          <button
            type="button"
            title="Copy this playlist to your library"
            onClick={async () => {
              try {
                const copy = await postPlaylistCopy(id);
                await invalidateAfter(client, { kind: 'playlistCopied' });
                navigate(`/playlist/${encodeURIComponent(copy.id)}`);
              } catch (error) {
                console.error('Failed to copy playlist:', error);
              }
            }}
            className="rounded-full border border-neutral-600 px-4 py-2 text-sm hover:border-white"
          >
            Copy to Library
          </button>
        ) : isLikedPlaylist(playlist) ? null : (
          <button
            type="button"
            title="Delete playlist"
            aria-label="Delete playlist"
            onClick={async () => {
              if (!window.confirm(deleteConfirmText)) return;
              setDeleteFailure(null);
              try {
                await deletePlaylistById(id);
              } catch (error) {
                // Gone already (deleted elsewhere): what was asked for is done.
                if (!isNotFound(error)) {
                  console.error('Failed to delete playlist:', error);
                  setDeleteFailure(`Could not delete the playlist: ${errorMessage(error)}`);
                  return;
                }
              }
              navigate('/');
              void invalidateAfter(client, { kind: 'playlistDeleted', playlistId: id });
            }}
            className="rounded-full border border-neutral-600 px-4 py-2 text-sm hover:border-red-500 hover:text-red-400"
          >
            Delete
          </button>
        )}
        {deleteFailure && (
          <p role="alert" className="text-sm text-red-400">
            {deleteFailure}
          </p>
        )}
      </div>
      {songs.length === 0 ? (
        <div className="py-12 text-center">
          <p className="text-lg text-neutral-300">This playlist is empty</p>
          <p className="text-sm text-neutral-500">Search for songs and add them to this playlist</p>
        </div>
      ) : (
        <SongList
          songs={songs}
          currentSong={currentSong}
          isPlaying={isPlaying}
          onPlay={(song) => onPlay(song, playable)}
          onRemove={remove}
        />
      )}
    </section>
  );
}
