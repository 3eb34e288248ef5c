import clsx from 'clsx';
import type { MouseEvent } from 'react';
import { Slider } from '../../components/Slider';
import {
  MuteIcon,
  NextIcon,
  PauseIcon,
  PlayIcon,
  PreviousIcon,
  QueueIcon,
  RepeatIcon,
  RepeatOneIcon,
  ShuffleIcon,
  VolumeHighIcon,
  VolumeLowIcon,
} from '../../components/icons';
import { formatDuration } from '../../lib/format';
import type { SongItem } from '../../lib/types';
import { PlayerNotes } from './PlayerNotes';
import { AddToPlaylistPopup } from './AddToPlaylistPopup';
import { AutoplayMode } from './playerStorage';
import { seekKeyStepSeconds, volumeKeyStep } from './sliderSteps';
import type { StoreRefusal } from '../sync/storeRefusal';

export const autoplayTitles: Record<AutoplayMode, string> = {
  [AutoplayMode.Disabled]: 'Loop off (autoplay on)',
  [AutoplayMode.Enabled]: 'Loop queue',
  [AutoplayMode.RepeatSong]: 'Repeat song',
};

export function nextAutoplayMode(mode: AutoplayMode): AutoplayMode {
  if (mode === AutoplayMode.Disabled) return AutoplayMode.Enabled;
  if (mode === AutoplayMode.Enabled) return AutoplayMode.RepeatSong;
  return AutoplayMode.Disabled;
}

export function queueBadge(count: number): string | null {
  if (count <= 0) return null;
  return count > 99 ? '99+' : String(count);
}

export interface DesktopPlayerBarProps {
  song: SongItem | null;
  isPlaying: boolean;
  currentTime: number;
  duration: number;
  volume: number;
  muted: boolean;
  shuffle: boolean;
  autoplay: AutoplayMode;
  upcomingCount: number;
  enablePrevious: boolean;
  controlsDisabled: boolean;
  // Why the song's audio could not be loaded, or null.
  audioFailure?: string | null;
  waitingForServer?: boolean;
  storeRefusal?: StoreRefusal | null;
  disableVolumeControls: boolean;
  onSongContextMenu: (event: MouseEvent) => void;
  onPlayPause: () => void;
  onPrevious: () => void;
  onNext: () => void;
  onShuffleToggle: () => void;
  onAutoplayChange: (mode: AutoplayMode) => void;
  onSeek: (seconds: number) => void;
  onSeekDragStart: () => void;
  onSeekDragEnd: () => void;
  onVolumeChange: (volume: number) => void;
  onMutedChange: (muted: boolean) => void;
  onQueueToggle?: () => void;
  showQueueButton?: boolean;
}

const controlClass = 'rounded-full p-2 text-neutral-300 hover:text-white disabled:cursor-default disabled:opacity-40';

export function DesktopPlayerBar(props: DesktopPlayerBarProps) {
  const { song, controlsDisabled } = props;
  const volumeDisabled = controlsDisabled || props.disableVolumeControls;
  const badge = queueBadge(props.upcomingCount);
  const VolumeIcon = props.muted ? MuteIcon : props.volume < 0.5 ? VolumeLowIcon : VolumeHighIcon;
  return (
    <footer
      aria-label="Player"
      className="grid h-20 shrink-0 grid-cols-[1fr_2fr_1fr] items-center gap-4 border-t border-neutral-800 bg-neutral-950 px-4"
    >
      <div className="flex min-w-0 items-center gap-3" onContextMenu={song ? props.onSongContextMenu : undefined}>
        {song?.coverUrl ? (
          <img src={song.coverUrl} alt="" className="h-12 w-12 shrink-0 rounded object-cover" />
        ) : (
          <div className="flex h-12 w-12 shrink-0 items-center justify-center rounded bg-neutral-800 text-neutral-500">♪</div>
        )}
        {song ? (
          <div className="min-w-0">
            <div className="truncate text-sm text-white" data-testid="player-title">
              {song.title}
            </div>
            <div className="truncate text-xs text-neutral-400">{song.artist}</div>
            <PlayerNotes
              failure={props.audioFailure ?? null}
              waiting={!!props.waitingForServer}
              storeRefusal={props.storeRefusal ?? null}
            />
          </div>
        ) : (
          <div className="text-sm text-neutral-500">No song playing</div>
        )}
        {song && <AddToPlaylistPopup song={song} disabled={controlsDisabled} />}
      </div>

      <div className="flex flex-col items-center gap-1">
        <div className="flex items-center gap-2">
          <button
            type="button"
            title={props.shuffle ? 'Shuffle on' : 'Shuffle off'}
            aria-label={props.shuffle ? 'Shuffle on' : 'Shuffle off'}
            aria-pressed={props.shuffle}
            disabled={controlsDisabled}
            onClick={props.onShuffleToggle}
            className={clsx(controlClass, props.shuffle && 'text-green-400')}
          >
            <ShuffleIcon className="h-4 w-4" />
          </button>
          <button
            type="button"
            title="Previous"
            aria-label="Previous"
            disabled={controlsDisabled || !props.enablePrevious}
            onClick={props.onPrevious}
            className={controlClass}
          >
            <PreviousIcon className="h-4 w-4" />
          </button>
          <button
            type="button"
            title={props.isPlaying ? 'Pause' : 'Play'}
            aria-label={props.isPlaying ? 'Pause' : 'Play'}
            disabled={controlsDisabled || !song}
            onClick={props.onPlayPause}
            className="rounded-full bg-white p-2 text-black hover:scale-105 disabled:cursor-default disabled:opacity-40"
          >
            {props.isPlaying ? <PauseIcon className="h-5 w-5" /> : <PlayIcon className="h-5 w-5" />}
          </button>
          <button
            type="button"
            title="Next"
            aria-label="Next"
            disabled={controlsDisabled}
            onClick={props.onNext}
            className={controlClass}
          >
            <NextIcon className="h-4 w-4" />
          </button>
          <button
            type="button"
            title={autoplayTitles[props.autoplay]}
            aria-label={autoplayTitles[props.autoplay]}
            disabled={controlsDisabled}
            onClick={() => props.onAutoplayChange(nextAutoplayMode(props.autoplay))}
            className={clsx(controlClass, props.autoplay !== AutoplayMode.Disabled && 'text-green-400')}
          >
            {props.autoplay === AutoplayMode.RepeatSong ? (
              <RepeatOneIcon className="h-4 w-4" />
            ) : (
              <RepeatIcon className="h-4 w-4" />
            )}
          </button>
        </div>
        <div className="flex w-full max-w-xl items-center gap-2 text-xs text-neutral-400">
          <span data-testid="elapsed" className="w-10 text-right tabular-nums">
            {formatDuration(props.currentTime)}
          </span>
          <Slider
            value={props.currentTime}
            min={0}
            max={props.duration || 1}
            step={0.1}
            label="Seek"
            keyStep={seekKeyStepSeconds}
            valueText={`${formatDuration(props.currentTime)} of ${formatDuration(props.duration)}`}
            disabled={controlsDisabled || !song}
            onChange={props.onSeek}
            onDragStart={props.onSeekDragStart}
            onDragEnd={props.onSeekDragEnd}
          />
          <span data-testid="duration" className="w-10 tabular-nums">
            {formatDuration(props.duration)}
          </span>
        </div>
      </div>

      <div className="flex items-center justify-end gap-2">
        {props.showQueueButton !== false && (
          <button
            type="button"
            title="Queue"
            aria-label="Queue"
            disabled={controlsDisabled}
            onClick={props.onQueueToggle}
            className={clsx(controlClass, 'relative')}
          >
            <QueueIcon className="h-4 w-4" />
            {badge && (
              <span className="absolute -right-1 -top-1 rounded-full bg-green-500 px-1 text-[10px] font-bold text-black">
                {badge}
              </span>
            )}
          </button>
        )}
        <button
          type="button"
          title={props.muted ? 'Unmute' : 'Mute'}
          aria-label={props.muted ? 'Unmute' : 'Mute'}
          disabled={volumeDisabled}
          onClick={() => props.onMutedChange(!props.muted)}
          className={controlClass}
        >
          <VolumeIcon className="h-4 w-4" />
        </button>
        <div className="w-28">
          <Slider
            value={props.muted ? 0 : props.volume}
            min={0}
            max={1}
            step={0.01}
            label="Volume"
            keyStep={volumeKeyStep}
            valueText={`${Math.round((props.muted ? 0 : props.volume) * 100)}%`}
            disabled={volumeDisabled}
            onChange={(value) => {
              if (props.muted) props.onMutedChange(false);
              props.onVolumeChange(value);
            }}
          />
        </div>
      </div>
    </footer>
  );
}
