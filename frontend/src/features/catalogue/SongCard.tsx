import type { MouseEvent } from 'react';
import { PlayIcon } from '../../components/icons';
import type { SongItem } from '../../lib/types';
import { usePlaybackEngine } from '../player/PlaybackEngineProvider';

export function SongCard({
  song,
  onPlay,
  onContextMenu,
}: {
  song: SongItem;
  onPlay: (song: SongItem) => void;
  onContextMenu?: (event: MouseEvent) => void;
}) {
  const { initPlayback } = usePlaybackEngine();
  const playable = song.playable !== false;
  return (
    <div onContextMenu={onContextMenu} className="group w-40 shrink-0 rounded-lg p-2 hover:bg-neutral-800/60">
      <div className="relative aspect-square w-full overflow-hidden rounded bg-neutral-800">
        {song.coverUrl ? (
          <img src={song.coverUrl} alt="" loading="lazy" className="h-full w-full object-cover" />
        ) : (
          <div className="flex h-full w-full items-center justify-center text-3xl text-neutral-500">♪</div>
        )}
        {playable && (
          <button
            type="button"
            aria-label={`Play ${song.title || 'Unknown Title'}`}
            onClick={() => {
              initPlayback();
              onPlay(song);
            }}
            className="absolute bottom-2 right-2 rounded-full bg-green-500 p-2 text-black opacity-0 shadow group-hover:opacity-100 focus:opacity-100"
          >
            <PlayIcon className="h-4 w-4" />
          </button>
        )}
      </div>
      <div className="mt-2 truncate text-sm text-white">{song.title || 'Unknown Title'}</div>
      <div className="truncate text-xs text-neutral-400">{song.artist || 'Unknown Artist'}</div>
      {!playable && <div className="text-xs text-yellow-400">Processing...</div>}
    </div>
  );
}
