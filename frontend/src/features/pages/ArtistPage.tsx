import { useQuery } from '@tanstack/react-query';
import clsx from 'clsx';
import { useParams } from 'react-router-dom';
import { LoadError, errorMessage } from '../../components/LoadError';
import { isNotFound } from '../../lib/api/client';
import { useUndoToast } from '../../contexts/UndoToastProvider';
import { fetchArtist } from '../../lib/api';
import { useRecommendationHints } from '../../lib/queries';
import type { AlbumCard, HintAction, SongItem } from '../../lib/types';
import { BackButton } from '../catalogue/BackButton';
import { playableOnly, type PagePlaybackProps } from '../catalogue/pagePlayback';
import { AlbumTile, SectionRow } from '../catalogue/SectionRow';
import { SongList } from '../catalogue/SongList';
import { usePlaybackEngine } from '../player/PlaybackEngineProvider';

export interface ArtistReply {
  name: string;
  songs: SongItem[];
  albums: AlbumCard[];
  songCount: number;
  id?: string;
  imageUrl?: string;
  genres?: string[];
}

export const artistKey = (value: string) => ['artist', { artistName: value }] as const;

function ArtistHintButton({ artistId }: { artistId: string }) {
  const { artistHints, setArtistHint } = useRecommendationHints();
  const { showUndoToast } = useUndoToast();
  const current: HintAction = artistHints.get(artistId)?.action ?? 'clear';
  const less = current === 'less';
  return (
    <button
      type="button"
      onClick={async () => {
        try {
          await setArtistHint.mutateAsync({ artistId, action: less ? 'clear' : 'less' });
          showUndoToast('Updated artist recommendation hint', () => setArtistHint.mutate({ artistId, action: current }));
        } catch (error) {
          showUndoToast(errorMessage(error));
        }
      }}
      className={clsx('rounded-full border px-4 py-2 text-sm', less ? 'border-red-500 text-red-400' : 'border-neutral-600 hover:border-white')}
    >
      {less ? 'Clear "Play less" artist hint' : 'Play less from this artist'}
    </button>
  );
}

export default function ArtistPage({ onPlay, currentSong, isPlaying }: PagePlaybackProps) {
  const { artist = '' } = useParams();
  const { initPlayback } = usePlaybackEngine();
  const query = useQuery({ queryKey: artistKey(artist), queryFn: () => fetchArtist<ArtistReply>(artist), enabled: artist !== '' });

  if (query.isLoading && artist !== '') return <div className="p-8 text-neutral-400">Loading artist...</div>;
  if (query.isError || !query.data) {
    return (
      <section className="p-8">
        <BackButton />
        {query.isError && !isNotFound(query.error) ? (
          <LoadError error={query.error} />
        ) : (
          <p className="text-lg text-neutral-300">Artist not found</p>
        )}
      </section>
    );
  }
  const reply = query.data;
  const songs = reply.songs ?? [];
  const albums = reply.albums ?? [];
  const playable = playableOnly(songs);
  const image = reply.imageUrl || songs.find((song) => song.coverUrl)?.coverUrl;
  const play = (list: SongItem[], song = list[0]) => {
    initPlayback();
    if (song) onPlay(song, list);
  };
  return (
    <section className="p-8">
      <BackButton />
      <header className="mb-6 flex items-end gap-6">
        {image ? (
          <img src={image} alt="" className="h-48 w-48 rounded-full object-cover shadow-lg" />
        ) : (
          <div className="flex h-48 w-48 items-center justify-center rounded-full bg-neutral-800 text-6xl">🎤</div>
        )}
        <div className="min-w-0">
          <p className="text-xs uppercase text-neutral-400">Artist</p>
          <h1 className="truncate text-4xl font-bold">{reply.name}</h1>
          <p className="mt-2 text-sm text-neutral-300">
            {reply.songCount} songs - {albums.length} album{albums.length === 1 ? '' : 's'}
          </p>
          {(reply.genres?.length ?? 0) > 0 && (
            <ul className="mt-2 flex gap-2">
              {reply.genres?.slice(0, 5).map((genre) => (
                <li key={genre} className="rounded-full bg-neutral-800 px-3 py-0.5 text-xs text-neutral-300">
                  {genre}
                </li>
              ))}
            </ul>
          )}
        </div>
      </header>
      {playable.length > 0 && (
        <div className="mb-6 flex gap-3">
          <button type="button" onClick={() => play(playable)} className="rounded-full bg-green-500 px-6 py-2 font-semibold text-black hover:bg-green-400">
            Play All
          </button>
          {reply.id && <ArtistHintButton artistId={reply.id} />}
        </div>
      )}
      {albums.length > 0 && (
        <SectionRow title="Albums">
          {albums.map((album, index) => (
            <AlbumTile
              key={album.id ?? `${album.album}-${index}`}
              album={album}
              onPlay={() => play(playableOnly(songs.filter((song) => song.album === album.album)))}
            />
          ))}
        </SectionRow>
      )}
      <h2 className="mb-3 text-xl font-bold">All Songs</h2>
      {playable.length === 0 ? (
        <p className="text-neutral-400">No songs found for this artist</p>
      ) : (
        <SongList songs={playable} currentSong={currentSong} isPlaying={isPlaying} onPlay={(song) => play(playable, song)} />
      )}
    </section>
  );
}
