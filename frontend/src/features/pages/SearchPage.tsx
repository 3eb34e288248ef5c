import { useQueryClient } from '@tanstack/react-query';
import clsx from 'clsx';
import { useEffect, useState } from 'react';
import { fetchAlbum, fetchSongCount, recordSearchQuery, recordSearchSong } from '../../lib/api';
import { useSearch } from '../../lib/queries';
import { LoadError } from '../../components/LoadError';
import type { AlbumCard, SongItem } from '../../lib/types';
import { playableOnly, type PagePlaybackProps } from '../catalogue/pagePlayback';
import { AlbumTile, SectionRow } from '../catalogue/SectionRow';
import { SongList } from '../catalogue/SongList';
import { searchHistoryKey, useSearchHistory } from '../catalogue/useSearchHistory';
import { usePlaybackEngine } from '../player/PlaybackEngineProvider';

export const searchDebounceMs = 300;

export function useDebounced<T>(value: T, delay: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return settled;
}

export default function SearchPage({ onPlay, onPlayFromSearch, currentSong, isPlaying }: PagePlaybackProps) {
  const { initPlayback } = usePlaybackEngine();
  const client = useQueryClient();
  const [text, setText] = useState('');
  const [count, setCount] = useState(0);
  const term = useDebounced(text, searchDebounceMs);
  const results = useSearch(term);
  const idle = term.trim() === '';
  const history = useSearchHistory(text.trim() === '' && idle);
  const play = onPlayFromSearch ?? onPlay;

  useEffect(() => {
    fetchSongCount().then(setCount, (error: unknown) => console.error('Failed to fetch song count:', error));
  }, []);

  const record = (songId: string, query?: string) => {
    const refresh = () => void client.invalidateQueries({ queryKey: searchHistoryKey });
    if (query) recordSearchQuery(query).then(refresh, (error: unknown) => console.error('Failed to record search query:', error));
    recordSearchSong(songId).then(refresh, (error: unknown) => console.error('Failed to record search song:', error));
  };

  const playSong = (song: SongItem) => {
    initPlayback();
    record(song.id, text.trim());
    play(song, [song]);
  };

  const playAlbum = async (album: AlbumCard) => {
    initPlayback();
    try {
      const reply = await fetchAlbum<{ songs?: SongItem[] }>(album.id ?? '');
      const songs = reply.songs ?? [];
      const playable = playableOnly(songs);
      const list = playable.length > 0 ? playable : songs;
      if (list.length === 0) return;
      record(list[0].id, text.trim());
      play(list[0], list);
    } catch (error) {
      console.error('Failed to play album from search:', error);
    }
  };

  const songs = results.data?.songs ?? [];
  const albums = results.data?.albums ?? [];
  const historySongs = history.data?.songs ?? [];

  return (
    <section className="p-8">
      <h1 className="mb-4 text-3xl font-bold">Search</h1>
      <input
        autoFocus
        type="text"
        value={text}
        placeholder="Search songs, artists, albums, or genres..."
        onChange={(event) => setText(event.target.value)}
        className="mb-6 w-full max-w-xl rounded-full bg-neutral-800 px-5 py-3 text-sm outline-none focus:ring-1 focus:ring-neutral-500"
      />
      {!idle ? (
        results.isError ? (
          <LoadError error={results.error} />
        ) : results.isLoading ? (
          <p className="text-neutral-400">Searching...</p>
        ) : songs.length === 0 && albums.length === 0 ? (
          <div className="py-12 text-center">
            <p className="text-lg text-neutral-300">No results for &quot;{text}&quot;</p>
            <p className="text-sm text-neutral-500">Try different keywords</p>
          </div>
        ) : (
          <>
            {albums.length > 0 && (
              <SectionRow title="Albums">
                {albums.map((album, index) => (
                  <AlbumTile key={album.id ?? `${album.album}-${index}`} album={album} onPlay={(chosen) => void playAlbum(chosen)} />
                ))}
              </SectionRow>
            )}
            {songs.length > 0 && (
              <>
                <h2 className="mb-3 text-xl font-bold">Songs</h2>
                <SongList songs={songs} currentSong={currentSong} isPlaying={isPlaying} onPlay={playSong} />
              </>
            )}
          </>
        )
      ) : history.isError ? (
        <LoadError error={history.error} />
      ) : history.isLoading && history.fetchStatus !== 'idle' ? (
        <p className="text-neutral-400">Loading search history...</p>
      ) : historySongs.length > 0 ? (
        <>
          <h2 className="mb-3 text-xl font-bold">Recent searches</h2>
          <ul className="space-y-1">
            {historySongs.map((song, index) => {
              const playable = song.playable !== false;
              return (
                <li key={`${song.id}-${index}`}>
                  <button
                    type="button"
                    disabled={!playable}
                    onClick={() => {
                      initPlayback();
                      record(song.id);
                      play(song, [song]);
                    }}
                    className={clsx('flex w-full items-center gap-3 rounded p-2 text-left hover:bg-neutral-800/60', !playable && 'opacity-40')}
                  >
                    {song.coverUrl ? (
                      <img src={song.coverUrl} alt="" className="h-12 w-12 rounded object-cover" />
                    ) : (
                      <span className="flex h-12 w-12 items-center justify-center rounded bg-neutral-800 text-neutral-500">♪</span>
                    )}
                    <span className="min-w-0">
                      <span className={clsx('block truncate text-sm', currentSong?.id === song.id ? 'text-green-400' : 'text-white')}>
                        {song.title || 'Unknown Title'}
                      </span>
                      <span className="block truncate text-xs text-neutral-400">Song · {song.artist || 'Unknown Artist'}</span>
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
        </>
      ) : (
        <div className="py-12 text-center">
          <p className="text-lg text-neutral-300">Start typing to search</p>
          <p className="text-sm text-neutral-500">{count} songs available</p>
        </div>
      )}
    </section>
  );
}
