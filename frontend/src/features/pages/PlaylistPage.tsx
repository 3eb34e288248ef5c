import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { PlayIcon, ShuffleIcon } from '../../components/icons';
import { usePlaylistContext } from '../../contexts/PlaylistProvider';
import { deletePlaylistById, deletePlaylistSong, fetchPlaylist, markPlaylistPlayed, postPlaylistCopy } from '../../lib/api';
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

// The first page at once, the rest fetched until a short page: play, shuffle
// and removal use the whole list.
function usePlaylistSongs(id: string) {
  const [playlist, setPlaylist] = useState<PlaylistDetail | null>(null);
  const [songs, setSongs] = useState<SongItem[]>([]);
  const [state, setState] = useState<'loading' | 'ready' | 'failed'>('loading');
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    const current = () => mine === generation.current;
    try {
      const first = await fetchPlaylist(id, true);
      if (!current()) return;
      let all = first.songs ?? [];
      setPlaylist(first);
      setSongs(all);
      setState('ready');
      let page = all;
      while (page.length >= playlistPageStep) {
        const next = await fetchPlaylist(id, true, all.length);
        if (!current()) return;
        page = next.songs ?? [];
        all = [...all, ...page];
        setSongs(all);
      }
    } catch (error) {
      if (!current()) return;
      console.error('Failed to load playlist:', error);
      setState((previous) => (previous === 'ready' ? previous : 'failed'));
    }
  }, [id]);

  useEffect(() => {
    setState('loading');
    setPlaylist(null);
    setSongs([]);
    const timer = setTimeout(() => void load(), 0);
    return () => {
      clearTimeout(timer);
      generation.current++;
    };
  }, [load]);

  return { playlist, songs, state, reload: load };
}

export default function PlaylistPage({ onPlay, currentSong, isPlaying }: PagePlaybackProps) {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const { refreshPlaylists } = usePlaylistContext();
  const { playlist, songs, state, reload } = usePlaylistSongs(id);

  if (state === 'loading') return <div className="p-8 text-neutral-400">Loading playlist...</div>;
  if (state === 'failed') return <div className="p-8 text-neutral-300">Failed to load playlist</div>;
  if (!playlist) return <div className="p-8 text-neutral-300">Playlist not found</div>;

  const readOnly = isReadOnlyPlaylist(playlist);
  const playable = playableOnly(songs);
  const markPlayed = async () => {
    try {
      await markPlaylistPlayed(id);
      await refreshPlaylists();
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
          () => reload(),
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
                await refreshPlaylists();
                navigate(`/playlist/${encodeURIComponent(copy.id)}`);
              } catch (error) {
                console.error('Failed to copy playlist:', error);
              }
            }}
            className="rounded-full border border-neutral-600 px-4 py-2 text-sm hover:border-white"
          >
            Copy to Library
          </button>
        ) : (
          <button
            type="button"
            title="Delete playlist"
            aria-label="Delete playlist"
            onClick={async () => {
              if (!window.confirm(deleteConfirmText)) return;
              try {
                await deletePlaylistById(id);
                await refreshPlaylists();
                navigate('/');
              } catch (error) {
                console.error('Failed to delete playlist:', error);
              }
            }}
            className="rounded-full border border-neutral-600 px-4 py-2 text-sm hover:border-red-500 hover:text-red-400"
          >
            Delete
          </button>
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
