import clsx from 'clsx';
import { useState } from 'react';
import {
  CheckIcon,
  CloseIcon,
  MenuIcon,
  MuteIcon,
  NextIcon,
  PauseIcon,
  PlayIcon,
  PlusIcon,
  PreviousIcon,
  QueueIcon,
  RepeatIcon,
  ShuffleIcon,
  VolumeHighIcon,
  VolumeLowIcon,
} from '../../components/icons';
import { Slider } from '../../components/Slider';
import { formatDuration } from '../../lib/format';
import { useSongPlaylists } from '../../lib/queries';
import type { SongItem } from '../../lib/types';
import { AutoplayMode } from '../player/playerStorage';
import { seekKeyStepSeconds, volumeKeyStep } from '../player/sliderSteps';
import type { SleepTimer } from './useSleepTimer';
import { OptionsSheet } from './OptionsSheet';
import { PlayerNotes } from '../player/PlayerNotes';
import { PlaylistSheet } from './PlaylistSheet';
import { PlayHereStrip } from './PlayHereStrip';
import { QueueSheet } from './QueueSheet';
import { SongCover } from './SongCover';
import { songArtist, songTitle } from './songText';
import { useDragToClose } from './useDragToClose';
import type { FullPlayerPhase } from './useFullPlayerHistory';
import type { MobileEngine } from './useMobileEngine';
import type { MobilePlayback } from './useMobilePlayback';

const nextMode: Record<AutoplayMode, AutoplayMode> = {
  [AutoplayMode.Disabled]: AutoplayMode.Enabled,
  [AutoplayMode.Enabled]: AutoplayMode.RepeatSong,
  [AutoplayMode.RepeatSong]: AutoplayMode.Disabled,
};
const modeTitle: Record<AutoplayMode, string> = {
  [AutoplayMode.Disabled]: 'Loop off (autoplay on)',
  [AutoplayMode.Enabled]: 'Loop queue',
  [AutoplayMode.RepeatSong]: 'Repeat song',
};

type Sheet = 'none' | 'queue' | 'options' | 'playlist';

// The song's album, wherever the song was started from (search results too).
export function playingFrom(song: SongItem): string {
  return song.album || 'Library';
}

export function FullPlayer({
  song,
  phase,
  playback,
  engine,
  sleep,
  onClose,
}: {
  song: SongItem;
  phase: FullPlayerPhase;
  playback: MobilePlayback;
  engine: MobileEngine;
  sleep: SleepTimer;
  onClose: () => void;
}) {
  const { state, sync, ops } = playback;
  const [sheet, setSheet] = useState<Sheet>('none');
  const { isInAnyPlaylist } = useSongPlaylists(song.id);
  const drag = useDragToClose({ blocked: sheet !== 'none', onClose });
  const disabled = sync.controlsDisabled;
  const volumeDisabled = disabled || sync.disableVolumeControls;
  const closeSheet = () => setSheet('none');

  const below = phase === 'opening' || phase === 'closing';
  const transform = below ? 'translateY(100%)' : `translateY(${drag.offset}px)`;
  const shownVolume = engine.muted ? 0 : engine.volume;

  return (
    <div
      role="dialog"
      aria-label="Now playing"
      className={clsx(
        'fixed inset-0 z-50 flex flex-col bg-gradient-to-b from-neutral-800 to-black px-6 text-white',
        !drag.dragging && 'transition-transform duration-[250ms] ease-out',
      )}
      style={{ transform, paddingTop: 'max(8px, env(safe-area-inset-top))', paddingBottom: 'max(16px, env(safe-area-inset-bottom))' }}
      {...drag.handlers}
    >
      <div className="flex items-center justify-between py-2">
        <button type="button" aria-label="Close player" onClick={onClose} className="p-2">
          <CloseIcon />
        </button>
        <div className="min-w-0 text-center">
          <div className="text-[11px] uppercase tracking-wide text-neutral-400">Playing from</div>
          <div className="truncate text-sm font-semibold">{playingFrom(song)}</div>
        </div>
        <button type="button" aria-label="Menu" onClick={() => setSheet('options')} className="p-2">
          <MenuIcon />
        </button>
      </div>
      <PlayHereStrip sync={sync} />
      <div className="flex min-h-0 flex-1 items-center justify-center py-4">
        <SongCover song={song} className="aspect-square max-h-full w-full max-w-sm rounded-lg text-6xl shadow-2xl" />
      </div>
      <div className="flex items-center gap-3">
        <div className="min-w-0 flex-1">
          <div className="truncate text-xl font-bold">{songTitle(song)}</div>
          <div className="truncate text-neutral-400">{songArtist(song)}</div>
          <PlayerNotes
            failure={engine.player.loadFailure}
            waiting={engine.player.waitingForServer}
            storeRefusal={sync.storeRefusal}
            className="text-sm"
          />
        </div>
        <button
          type="button"
          aria-label="Add to playlist"
          disabled={disabled}
          onClick={() => setSheet('playlist')}
          className="p-2 disabled:opacity-40"
        >
          {isInAnyPlaylist ? <CheckIcon className="h-6 w-6 text-green-400" /> : <PlusIcon className="h-6 w-6" />}
        </button>
      </div>
      <div className="mt-4" data-testid="seek-slider">
        <Slider
          value={engine.currentTime}
          max={engine.duration > 0 ? engine.duration : 1}
          step={1}
          label="Seek"
          keyStep={seekKeyStepSeconds}
          disabled={disabled}
          onChange={engine.seek}
          onDragStart={engine.onSeekDragStart}
          onDragEnd={engine.onSeekDragEnd}
        />
        <div className="mt-1 flex justify-between text-xs text-neutral-400">
          <span data-testid="full-elapsed">{formatDuration(engine.currentTime)}</span>
          <span>{formatDuration(engine.duration)}</span>
        </div>
      </div>
      <div className="mt-4 flex items-center justify-between">
        <button
          type="button"
          aria-label={state.shuffle ? 'Shuffle on' : 'Shuffle off'}
          aria-pressed={state.shuffle}
          disabled={disabled}
          onClick={ops.toggleShuffle}
          className={clsx('p-2 disabled:opacity-40', state.shuffle ? 'text-green-400' : 'text-neutral-300')}
        >
          <ShuffleIcon />
        </button>
        <button type="button" aria-label="Previous" disabled={disabled} onClick={engine.onPrevious} className="p-2 disabled:opacity-40">
          <PreviousIcon className="h-8 w-8" />
        </button>
        <button
          type="button"
          aria-label={engine.isPlaying ? 'Pause' : 'Play'}
          disabled={disabled}
          onClick={engine.onPlayPause}
          className="rounded-full bg-white p-4 text-black disabled:opacity-40"
        >
          {engine.isPlaying ? <PauseIcon className="h-8 w-8" /> : <PlayIcon className="h-8 w-8" />}
        </button>
        <button type="button" aria-label="Next" disabled={disabled} onClick={engine.onNext} className="p-2 disabled:opacity-40">
          <NextIcon className="h-8 w-8" />
        </button>
        <button
          type="button"
          aria-label={modeTitle[state.autoplay]}
          disabled={disabled}
          onClick={() => ops.setAutoplay(nextMode[state.autoplay])}
          className={clsx(
            'relative p-2 disabled:opacity-40',
            state.autoplay === AutoplayMode.Disabled ? 'text-neutral-300' : 'text-green-400',
          )}
        >
          <RepeatIcon />
          {state.autoplay === AutoplayMode.RepeatSong && (
            <span className="absolute right-0.5 top-0.5 text-[9px] font-bold">1</span>
          )}
        </button>
      </div>
      <div className="mt-4 flex items-center gap-3">
        <button
          type="button"
          aria-label={engine.muted ? 'Unmute' : 'Mute'}
          disabled={volumeDisabled}
          onClick={() => engine.setMuted(!engine.muted)}
          className="p-2 disabled:opacity-40"
        >
          {engine.muted ? <MuteIcon /> : engine.volume < 0.5 ? <VolumeLowIcon /> : <VolumeHighIcon />}
        </button>
        <div className="flex-1" data-testid="volume-slider">
          <Slider
            value={shownVolume}
            max={1}
            step={0.01}
            label="Volume"
            keyStep={volumeKeyStep}
            disabled={volumeDisabled}
            onChange={(value) => {
              engine.setVolume(value);
              if (engine.muted) engine.setMuted(false);
            }}
          />
        </div>
        <button type="button" aria-label="Queue" disabled={disabled} onClick={() => setSheet('queue')} className="p-2 disabled:opacity-40">
          <QueueIcon />
        </button>
      </div>
      {sheet === 'queue' && (
        <QueueSheet
          queue={state.queue}
          queueIndex={state.queueIndex}
          disabled={disabled}
          onPlayIndex={ops.playQueueIndex}
          onRemove={ops.removeFromQueue}
          onReorder={ops.reorderQueue}
          onClose={closeSheet}
        />
      )}
      {sheet === 'options' && <OptionsSheet song={song} sleep={sleep} onClose={closeSheet} />}
      {sheet === 'playlist' && <PlaylistSheet song={song} onClose={closeSheet} closeOnPick={false} swipe="header" />}
    </div>
  );
}
