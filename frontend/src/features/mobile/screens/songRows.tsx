import clsx from 'clsx';
import { useState } from 'react';
import type { SongItem } from '../../../lib/types';
import { SongCover } from '../SheetPanel';
import { SongSheet } from '../SongSheet';

// The sheet a long press opens, with the actions the screen offers.
export function useSongSheet(actions: {
  onAddToQueue?: (song: SongItem) => void;
  onPlayNext?: (song: SongItem) => void;
  currentPlaylistIds?: string[];
}) {
  const [song, setSong] = useState<SongItem | null>(null);
  const sheet = song ? (
    <SongSheet
      song={song}
      onClose={() => setSong(null)}
      onAddToQueue={actions.onAddToQueue}
      onPlayNext={actions.onPlayNext}
      currentPlaylistIds={actions.currentPlaylistIds ?? []}
    />
  ) : null;
  return { open: setSong, sheet };
}

export function SongRowContent({
  song,
  number,
  playing,
  current,
  subtitle,
}: {
  song: SongItem;
  number?: number;
  playing?: boolean;
  current?: boolean;
  subtitle?: string;
}) {
  return (
    <>
      {number !== undefined ? (
        <span className="w-6 shrink-0 text-center text-sm text-neutral-500">{number}</span>
      ) : (
        <SongCover url={song.coverUrl} />
      )}
      <span className="min-w-0 flex-1">
        <span className={clsx('block truncate text-sm', current ? 'text-green-400' : 'text-white')}>{song.title || 'Unknown Title'}</span>
        <span className="block truncate text-xs text-neutral-400">{subtitle ?? (song.artist || 'Unknown Artist')}</span>
      </span>
      {playing && (
        <span role="img" aria-label="Playing" className="shrink-0 text-xs text-green-400">
          ▶︎
        </span>
      )}
    </>
  );
}
