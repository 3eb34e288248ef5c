import { useQuery } from '@tanstack/react-query';
import { useParams } from 'react-router-dom';
import { fetchAlbum } from '../../../lib/api';
import { LoadError } from '../../../components/LoadError';
import { isNotFound } from '../../../lib/api/client';
import type { SongItem } from '../../../lib/types';
import { shuffleArray } from '../../player/queueOps';
import type { MobileOperations } from '../mobileOperations';
import { SwipeableSongButton } from '../SwipeableSongButton';
import { CollapsingScreen, countText } from './CollapsingScreen';
import { SongRowContent, useSongSheet } from './songRows';

export interface PhoneAlbumReply {
  album: string;
  artist: string;
  songs: SongItem[];
}

export const phoneAlbumKey = (albumId: string) => ['album', albumId, 'songs'] as const;

export default function MobileAlbum({ ops }: { ops: MobileOperations }) {
  const { album = '' } = useParams();
  const query = useQuery({ queryKey: phoneAlbumKey(album), queryFn: () => fetchAlbum<PhoneAlbumReply>(album) });
  const songSheet = useSongSheet({ onAddToQueue: ops.addToQueue });

  if (query.isLoading) return <div className="p-6 text-center text-sm text-neutral-400">Loading...</div>;
  if (query.isError && !isNotFound(query.error)) return <LoadError error={query.error} className="p-6 text-center" />;
  if (!query.data) return <div className="p-6 text-center text-neutral-300">Album not found</div>;

  const reply = query.data;
  const songs = reply.songs ?? [];
  const playable = songs.filter((song) => song.playable !== false);
  const start = (list: SongItem[]) => {
    if (list.length === 0) return;
    ops.initPlayback();
    ops.playSong(list[0], list);
  };

  return (
    <>
      <CollapsingScreen
        title={reply.album || 'Unknown Album'}
        subtitle={reply.artist || 'Unknown Artist'}
        countText={countText(songs.length)}
        cover={songs[0]?.coverUrl}
        playDisabled={playable.length === 0}
        onPlay={() => start(playable)}
        onShuffle={() => start(shuffleArray(playable))}
      >
        {songs.length === 0 ? (
          <p className="px-6 py-10 text-center text-neutral-400">No songs in this album</p>
        ) : (
          songs.map((song, index) => {
            const current = ops.currentSong?.id === song.id;
            return (
              <SwipeableSongButton
                key={`${song.id}-${index}`}
                disabled={song.playable === false}
                onClick={() => {
                  ops.initPlayback();
                  ops.playSong(song, playable);
                }}
                onSwipeAdd={() => ops.addToQueue(song)}
                onLongPress={() => songSheet.open(song)}
              >
                <SongRowContent song={song} number={index + 1} current={current} playing={current && ops.isPlaying} />
              </SwipeableSongButton>
            );
          })
        )}
      </CollapsingScreen>
      {songSheet.sheet}
    </>
  );
}
