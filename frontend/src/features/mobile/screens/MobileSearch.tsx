import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { recordSearchQuery, recordSearchSong } from '../../../lib/api';
import { useSearch } from '../../../lib/queries';
import { LoadError } from '../../../components/LoadError';
import type { AlbumCard, SongItem } from '../../../lib/types';
import { searchHistoryKey, useSearchHistory } from '../../catalogue/useSearchHistory';
import type { MobileOperations } from '../mobileOperations';
import { SwipeableSongButton } from '../SwipeableSongButton';
import { CoverCard, MobileRow } from './MobileRow';
import { SongRowContent, useSongSheet } from './songRows';
import { useDebouncedValue } from './useDebouncedValue';

export const phoneSearchDelayMs = 300;

export default function MobileSearch({ ops }: { ops: MobileOperations }) {
  const client = useQueryClient();
  const navigate = useNavigate();
  const [text, setText] = useState('');
  const term = useDebouncedValue(text, phoneSearchDelayMs);
  const idle = term.trim() === '';
  const results = useSearch(term);
  const history = useSearchHistory(idle && text.trim() === '');
  const songSheet = useSongSheet({ onAddToQueue: ops.addToQueue, onPlayNext: ops.playNext });

  const refreshHistory = () => void client.invalidateQueries({ queryKey: searchHistoryKey });
  const recordQuery = (query: string) => {
    if (query === '') return;
    recordSearchQuery(query).then(refreshHistory, (error: unknown) => console.error('Failed to record search query:', error));
  };
  const recordSong = (song: SongItem) => {
    recordSearchSong(song.id).then(refreshHistory, (error: unknown) => console.error('Failed to record search song:', error));
  };

  const playResult = (song: SongItem) => {
    if (song.playable === false) return;
    ops.initPlayback();
    recordQuery(text.trim());
    recordSong(song);
    ops.playFromSearch(song, [song]);
  };
  const playFromHistory = (song: SongItem) => {
    if (song.playable === false) return;
    ops.initPlayback();
    recordSong(song);
    ops.playFromSearch(song, [song]);
  };
  const openAlbum = (album: AlbumCard) => {
    recordQuery(text.trim());
    if (album.id) navigate(`/album/${encodeURIComponent(album.id)}`);
  };

  const songs = results.data?.songs ?? [];
  const albums = results.data?.albums ?? [];
  const historySongs = history.data?.songs ?? [];
  const isCurrent = (song: SongItem) => ops.currentSong?.id === song.id;

  return (
    <div className="pb-4">
      <div className="px-4 pb-3 pt-2">
        <h1 className="mb-3 text-2xl font-bold">Search</h1>
        <input
          type="search"
          value={text}
          autoComplete="off"
          autoCorrect="off"
          spellCheck={false}
          placeholder="What do you want to listen to?"
          onChange={(event) => setText(event.target.value)}
          className="w-full rounded-md bg-white px-4 py-3 text-sm text-black outline-none"
        />
      </div>
      {!idle ? (
        results.isError ? (
          <LoadError error={results.error} className="px-4" />
        ) : results.isLoading ? (
          <p className="px-4 text-sm text-neutral-400">Searching...</p>
        ) : songs.length === 0 && albums.length === 0 ? (
          <div className="px-6 py-12 text-center">
            <p className="text-lg text-neutral-300">No results for &quot;{term}&quot;</p>
            <p className="text-sm text-neutral-500">Try different keywords</p>
          </div>
        ) : (
          <>
            {albums.length > 0 && (
              <MobileRow title="Albums">
                {albums.map((album, index) => (
                  <CoverCard key={album.id ?? `${album.album}-${index}`} cover={album.coverUrl} title={album.album || 'Unknown Album'} subtitle={album.artist || 'Unknown Artist'} onClick={() => openAlbum(album)} />
                ))}
              </MobileRow>
            )}
            {songs.length > 0 && (
              <section aria-label="Songs">
                <h2 className="px-4 pb-1 text-lg font-bold">Songs</h2>
                {songs.map((song, index) => (
                  <SwipeableSongButton
                    key={`${song.id}-${index}`}
                    disabled={song.playable === false}
                    onClick={() => playResult(song)}
                    onSwipeAdd={() => ops.addToQueue(song)}
                    onLongPress={() => songSheet.open(song)}
                  >
                    <SongRowContent song={song} current={isCurrent(song)} playing={isCurrent(song) && ops.isPlaying} />
                  </SwipeableSongButton>
                ))}
              </section>
            )}
          </>
        )
      ) : history.isError ? (
        <LoadError error={history.error} className="px-4" />
      ) : history.isLoading && history.fetchStatus !== 'idle' ? (
        <p className="px-4 text-sm text-neutral-400">Loading search history...</p>
      ) : historySongs.length > 0 ? (
        <section aria-label="Recent searches">
          <h2 className="px-4 pb-1 text-lg font-bold">Recent searches</h2>
          {historySongs.map((song, index) => (
            <SwipeableSongButton key={`${song.id}-${index}`} disabled={song.playable === false} onClick={() => playFromHistory(song)}>
              <SongRowContent song={song} current={isCurrent(song)} subtitle={`Song · ${song.artist || 'Unknown Artist'}`} />
            </SwipeableSongButton>
          ))}
        </section>
      ) : (
        <div className="px-6 py-12 text-center">
          <p className="text-lg text-neutral-300">Start typing to search</p>
          <p className="text-sm text-neutral-500">Find songs, artists, albums, and genres</p>
        </div>
      )}
      {songSheet.sheet}
    </div>
  );
}
