import { useState, type MouseEvent } from 'react';
import { CheckIcon, PauseIcon, PlayIcon, PlusIcon } from '../../components/icons';
import { formatDuration } from '../../lib/format';
import { useSongPlaylists } from '../../lib/queries';
import type { SongItem } from '../../lib/types';
import { PlayerNotes } from '../player/PlayerNotes';
import { PlaylistSheet } from './PlaylistSheet';
import { PlayHereStrip } from './PlayHereStrip';
import { SongCover } from './SongCover';
import { songArtist, songTitle } from './songText';
import type { MobileEngine } from './useMobileEngine';
import type { MobilePlayback } from './useMobilePlayback';

export function MoonIcon({ className = 'h-3.5 w-3.5' }: { className?: string }) {
  return (
    <svg viewBox="0 0 24 24" className={className} fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
      <path d="M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8z" />
    </svg>
  );
}

export function progressShare(time: number, duration: number): number {
  if (!(duration > 0)) return 0;
  return Math.min(1, Math.max(0, time / duration));
}

export function MiniPlayer({
  song,
  engine,
  sync,
  sleepSeconds,
  onOpen,
}: {
  song: SongItem;
  engine: MobileEngine;
  sync: MobilePlayback['sync'];
  sleepSeconds: number | null;
  onOpen: () => void;
}) {
  const [sheetOpen, setSheetOpen] = useState(false);
  const { isInAnyPlaylist } = useSongPlaylists(song.id);
  const disabled = sync.controlsDisabled;

  const open = (event: MouseEvent) => {
    if (sheetOpen) return;
    if (event.target instanceof Element && event.target.closest('button')) return;
    onOpen();
  };

  return (
    <div className="border-t border-neutral-800 bg-neutral-900/95 backdrop-blur" aria-label="Mini player" role="region">
      <PlayHereStrip sync={sync} />
      <div className="h-0.5 w-full bg-neutral-700">
        <div
          data-testid="mini-progress"
          className="h-full bg-white"
          style={{ width: `${progressShare(engine.currentTime, engine.duration) * 100}%` }}
        />
      </div>
      <div className="flex cursor-pointer items-center gap-3 px-3 py-2" onClick={open} data-testid="mini-player">
        <SongCover song={song} className="h-10 w-10 shrink-0 rounded" />
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-medium">{songTitle(song)}</div>
          <PlayerNotes
            failure={engine.player.loadFailure}
            waiting={engine.player.waitingForServer}
            storeRefusal={sync.storeRefusal}
          />
          <div className="flex items-center gap-1 truncate text-xs text-neutral-400">
            {!engine.player.loadFailure && <span className="truncate">{songArtist(song)}</span>}
            {sleepSeconds !== null && (
              <span className="flex shrink-0 items-center gap-0.5 text-purple-300" data-testid="mini-sleep">
                <MoonIcon />
                {formatDuration(sleepSeconds)}
              </span>
            )}
          </div>
        </div>
        <button
          type="button"
          aria-label="Add to playlist"
          disabled={disabled}
          onClick={() => setSheetOpen(true)}
          className="p-2 text-neutral-300 disabled:opacity-40"
        >
          {isInAnyPlaylist ? <CheckIcon className="h-5 w-5 text-green-400" /> : <PlusIcon />}
        </button>
        <button
          type="button"
          aria-label={engine.isPlaying ? 'Pause' : 'Play'}
          disabled={disabled}
          onClick={engine.onPlayPause}
          className="p-2 disabled:opacity-40"
        >
          {engine.isPlaying ? <PauseIcon className="h-6 w-6" /> : <PlayIcon className="h-6 w-6" />}
        </button>
      </div>
      {sheetOpen && <PlaylistSheet song={song} onClose={() => setSheetOpen(false)} closeOnPick swipe="sheet" />}
    </div>
  );
}
