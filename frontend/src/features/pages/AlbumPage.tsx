import { AlbumIcon } from '../../components/icons';
import { useQuery } from '@tanstack/react-query';
import { Link, useParams } from 'react-router-dom';
import { fetchAlbum } from '../../lib/api';
import { LoadError } from '../../components/LoadError';
import { isNotFound } from '../../lib/api/client';
import type { SongItem } from '../../lib/types';
import { BackButton } from '../catalogue/BackButton';
import { playableOnly, type PagePlaybackProps } from '../catalogue/pagePlayback';
import { songCountLabel } from '../catalogue/SectionRow';
import { SongList } from '../catalogue/SongList';
import { usePlaybackEngine } from '../player/PlaybackEngineProvider';
import { shuffleArray } from '../player/queueOps';

export interface AlbumReply {
  songs: SongItem[];
  artist: string;
  artists: string[] | null;
  album: string;
}

export const albumKey = (value: string) => ['album', { albumKey: value }] as const;

export function artistLink(reply: AlbumReply): string {
  const first = reply.songs[0];
  return `/artist/${first?.artistUuid ? encodeURIComponent(first.artistUuid) : encodeURIComponent(reply.artist)}`;
}

export default function AlbumPage({ onPlay, currentSong, isPlaying }: PagePlaybackProps) {
  const { album = '' } = useParams();
  const { initPlayback } = usePlaybackEngine();
  const query = useQuery({ queryKey: albumKey(album), queryFn: () => fetchAlbum<AlbumReply>(album) });

  if (query.isLoading) return <div className="p-8 text-neutral-400">Loading album...</div>;
  if (query.isError || !query.data) {
    return (
      <section className="p-8">
        <BackButton />
        {query.isError && !isNotFound(query.error) ? (
          <LoadError error={query.error} />
        ) : (
          <p className="text-lg text-neutral-300">Album not found</p>
        )}
      </section>
    );
  }
  const reply = query.data;
  const songs = reply.songs ?? [];
  const playable = playableOnly(songs);
  const start = (list: SongItem[]) => {
    initPlayback();
    if (list.length > 0) onPlay(list[0], list);
  };
  return (
    <section className="p-8">
      <BackButton />
      <header className="mb-6 flex items-end gap-6">
        {songs[0]?.coverUrl ? (
          <img src={songs[0].coverUrl} alt="" className="h-48 w-48 rounded object-cover shadow-lg" />
        ) : (
          <div className="flex h-48 w-48 items-center justify-center rounded bg-neutral-800 text-neutral-500">
            <AlbumIcon className="h-16 w-16" />
          </div>
        )}
        <div className="min-w-0">
          <p className="text-xs uppercase text-neutral-400">Album</p>
          <h1 className="truncate text-4xl font-bold">{reply.album || 'Unknown Album'}</h1>
          <p className="mt-2 text-sm text-neutral-300">
            {(reply.artists?.length ?? 0) > 1 ? (
              <span>Various Artists</span>
            ) : (
              <Link to={artistLink(reply)} className="hover:underline">
                {reply.artist}
              </Link>
            )}{' '}
            - {songCountLabel(songs.length)}
          </p>
        </div>
      </header>
      {songs.length === 0 ? (
        <p className="text-neutral-400">No songs in this album</p>
      ) : (
        <>
          <div className="mb-4 flex gap-3">
            <button type="button" onClick={() => start(playable)} className="rounded-full bg-green-500 px-6 py-2 font-semibold text-black hover:bg-green-400">
              Play
            </button>
            <button type="button" onClick={() => start(shuffleArray(playable))} className="rounded-full border border-neutral-600 px-6 py-2 font-semibold hover:border-white">
              Shuffle
            </button>
          </div>
          <SongList
            songs={songs}
            currentSong={currentSong}
            isPlaying={isPlaying}
            albumCtx={album}
            onPlay={(song) => {
              initPlayback();
              onPlay(song, songs);
            }}
          />
        </>
      )}
    </section>
  );
}
