import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { fetchSongCount, fetchSongs } from '../../lib/api';
import { useServerReturns } from '../../lib/offline/useRefetchWhenBack';
import { LoadError } from '../../components/LoadError';
import type { SongItem } from '../../lib/types';
import { playableOnly, type PagePlaybackProps } from '../catalogue/pagePlayback';
import { SongList } from '../catalogue/SongList';
import { usePlaybackEngine } from '../player/PlaybackEngineProvider';

export const libraryPageSize = 50;

export function filterSongs(songs: SongItem[], filter: string): SongItem[] {
  const needle = filter.trim().toLowerCase();
  if (needle === '') return songs;
  return songs.filter((song) =>
    [song.title, song.artist, song.album].some((text) => (text ?? '').toLowerCase().includes(needle)),
  );
}

export function libraryStatus(filter: string, matches: number, total: number, loaded: number): string {
  if (filter.trim() !== '') return `Showing ${matches} matching songs (of ${total} total)`;
  const base = `${total} songs in your library`;
  return loaded < total ? `${base} (${loaded} loaded)` : base;
}

export default function LibraryPage({ onPlay, currentSong, isPlaying }: PagePlaybackProps) {
  const { initPlayback } = usePlaybackEngine();
  const [songs, setSongs] = useState<SongItem[]>([]);
  const [total, setTotal] = useState(0);
  const [hasMore, setHasMore] = useState(false);
  const [loading, setLoading] = useState(true);
  const [failure, setFailure] = useState<unknown>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const [filter, setFilter] = useState('');
  const busy = useRef(false);
  const sentinel = useRef<HTMLDivElement>(null);
  const filtering = filter.trim() !== '';

  // A layout effect, so the first page is asked for before the browser paints
  // the loading state rather than after.
  // Loaded again when the server answers after an unreachable spell.
  const serverReturns = useServerReturns();
  useLayoutEffect(() => {
    let current = true;
    void Promise.all([fetchSongs(libraryPageSize, 0), fetchSongCount()])
      .then(([page, count]) => {
        if (!current) return;
        setSongs(page.songs);
        setTotal(count);
        setHasMore(page.songs.length < count);
        setFailure(null);
      })
      .catch((error: unknown) => {
        console.error('Failed to load songs:', error);
        if (current) setFailure(error);
      })
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [serverReturns]);

  const loadMore = useCallback(async () => {
    if (busy.current || !hasMore || filtering) return;
    busy.current = true;
    setLoadingMore(true);
    try {
      const page = await fetchSongs(libraryPageSize, songs.length);
      const combined = [...songs, ...page.songs];
      setSongs(combined);
      setHasMore(combined.length < page.total && page.songs.length > 0);
    } catch (error) {
      console.error('Failed to load more songs:', error);
      setFailure(error);
      setHasMore(false);
    } finally {
      busy.current = false;
      setLoadingMore(false);
    }
  }, [hasMore, filtering, songs]);

  const showSentinel = hasMore && !filtering;
  useEffect(() => {
    if (!showSentinel || loading || !sentinel.current || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) void loadMore();
      },
      { threshold: 0.1 },
    );
    observer.observe(sentinel.current);
    return () => observer.disconnect();
  }, [showSentinel, loading, loadMore]);

  const matches = useMemo(() => filterSongs(songs, filter), [songs, filter]);
  const playable = useMemo(() => playableOnly(matches), [matches]);

  if (loading) return <div className="flex h-full items-center justify-center text-neutral-400">Loading your library...</div>;
  if (failure !== null && songs.length === 0) {
    return (
      <section className="p-8">
        <h1 className="mb-4 text-3xl font-bold">Library</h1>
        <LoadError error={failure} />
      </section>
    );
  }
  return (
    <section className="p-8">
      <h1 className="mb-4 text-3xl font-bold">Library</h1>
      <input
        type="text"
        value={filter}
        placeholder="Filter songs..."
        onChange={(event) => setFilter(event.target.value)}
        className="mb-2 w-full max-w-md rounded-full bg-neutral-800 px-4 py-2 text-sm outline-none focus:ring-1 focus:ring-neutral-500"
      />
      <p className="mb-4 text-sm text-neutral-400">{libraryStatus(filter, matches.length, total, songs.length)}</p>
      {failure !== null && <LoadError error={failure} className="mb-4" />}
      {playable.length === 0 ? (
        <div className="py-12 text-center">
          <p className="text-lg text-neutral-300">No songs found</p>
          {filtering && <p className="text-sm text-neutral-500">Try a different search term</p>}
        </div>
      ) : (
        <SongList
          songs={playable}
          currentSong={currentSong}
          isPlaying={isPlaying}
          onPlay={(song) => {
            initPlayback();
            onPlay(song, playable);
          }}
        />
      )}
      {showSentinel && (
        <div ref={sentinel} className="py-6 text-center text-sm text-neutral-500">
          {loadingMore ? 'Loading more...' : 'Scroll to load more'}
        </div>
      )}
    </section>
  );
}
