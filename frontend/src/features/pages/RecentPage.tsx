import { useEffect, useState } from 'react';
import { useContextMenu } from '../../components/contextMenu';
import { fetchRecentlyAddedSongs } from '../../lib/api';
import { useServerReturns } from '../../lib/offline/useRefetchWhenBack';
import { LoadError } from '../../components/LoadError';
import type { SongItem } from '../../lib/types';
import { useSongMenu } from '../menus/useSongMenu';
import { playableOnly, type PagePlaybackProps } from '../catalogue/pagePlayback';
import { SongCard } from '../catalogue/SongCard';

export const recentlyAddedCount = 30;

export default function RecentPage({ onPlay }: PagePlaybackProps) {
  const [songs, setSongs] = useState<SongItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [failure, setFailure] = useState<unknown>(null);
  const menu = useContextMenu();
  const songMenu = useSongMenu();
  const serverReturns = useServerReturns();

  useEffect(() => {
    let current = true;
    fetchRecentlyAddedSongs(recentlyAddedCount)
      .then((page) => {
        if (!current) return;
        setSongs(page.songs.slice(0, recentlyAddedCount));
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

  const playable = playableOnly(songs);
  return (
    <section className="p-8">
      <h1 className="mb-6 text-3xl font-bold">Recently Added</h1>
      {loading ? (
        <p className="text-neutral-400">Loading...</p>
      ) : failure !== null ? (
        <LoadError error={failure} />
      ) : songs.length === 0 ? (
        <div className="py-12 text-center">
          <p className="text-lg text-neutral-300">No songs yet</p>
          <p className="text-sm text-neutral-500">Scan your library in Admin</p>
        </div>
      ) : (
        <div className="grid grid-cols-2 gap-2 sm:grid-cols-3 md:grid-cols-4 lg:grid-cols-5 xl:grid-cols-6">
          {songs.map((song) => (
            <SongCard
              key={song.id}
              song={song}
              onPlay={(chosen) => onPlay(chosen, playable)}
              onContextMenu={(event) => menu.open(songMenu(song), event)}
            />
          ))}
        </div>
      )}
      {menu.portal}
    </section>
  );
}
