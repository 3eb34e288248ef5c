import type { MouseEvent } from 'react';
import { useContextMenu } from '../../components/contextMenu';
import { useUserPreferences } from '../../contexts/UserPreferencesProvider';
import type { SongItem } from '../../lib/types';
import { useBeforeSignOut } from '../auth/AuthProvider';
import { useSongMenu } from '../menus/useSongMenu';
import type { AudioReport } from '../sync/usePlaybackSync';
import { DesktopPlayerBar } from './DesktopPlayerBar';
import { usePlaybackEngine } from './PlaybackEngineProvider';
import type { AutoplayMode } from './playerStorage';
import { useAudioPlayer } from './useAudioPlayer';
import { useForcedPlayerValues } from './useForcedPlayerValues';
import { useMediaSession } from './useMediaSession';
import type { StoreRefusal } from '../sync/storeRefusal';

export interface PlayerProps {
  currentSong: SongItem | null;
  isPlaying: boolean;
  playbackEnabled: boolean;
  listenSource?: string;
  onPlayPause: () => void;
  onNext?: () => void;
  onPrevious?: () => void;
  shuffle: boolean;
  onShuffleToggle: () => void;
  autoplay: { value: AutoplayMode; set: (mode: AutoplayMode) => void };
  songReloadToken: number;
  onQueueToggle?: () => void;
  showQueueButton?: boolean;
  queueLength: number;
  // Every entry of the queue, the current one too.
  queueEntries?: number;
  showTakeOverButton?: boolean;
  onTakeOverPlayback?: () => void;
  playbackDeviceLabel?: string | null;
  // The server refused to keep what this device plays (its text).
  storeRefusal?: StoreRefusal | null;
  controlsDisabled?: boolean;
  disableVolumeControls?: boolean;
  forceSeekTo?: number | null;
  forceSeekSongId?: string | null;
  onForceSeekApplied?: () => void;
  forceVolumeTo?: number | null;
  onForceVolumeApplied?: () => void;
  forceMutedTo?: boolean | null;
  onForceMutedApplied?: () => void;
  displayCurrentTime?: number;
  displayDuration?: number;
  displayVolume?: number;
  displayMuted?: boolean;
  onSeekOverride?: (seconds: number) => void;
  onVolumeChangeOverride?: (volume: number) => void;
  onMutedChangeOverride?: (muted: boolean) => void;
  onAudioStateChange?: (report: AudioReport) => void;
}

export function Player(props: PlayerProps) {
  const { currentSong, isPlaying, playbackEnabled } = props;
  const { chainRef, initPlayback, registerAudio } = usePlaybackEngine();
  const { preferences } = useUserPreferences();
  const menu = useContextMenu();
  const songMenu = useSongMenu();
  const shouldBePlaying = playbackEnabled ? isPlaying : false;
  const remote =
    props.onSeekOverride !== undefined ||
    props.onVolumeChangeOverride !== undefined ||
    props.onMutedChangeOverride !== undefined;

  const player = useAudioPlayer({
    currentSong,
    shouldBePlaying,
    playbackEnabled,
    songReloadToken: props.songReloadToken,
    onPlayPause: props.onPlayPause,
    playNext: props.onNext,
    playPrevious: props.onPrevious,
    autoplayValue: props.autoplay.value,
    preferences,
    listenSource: props.listenSource,
    queueEntries: props.queueEntries,
    chainRef,
    initPlayback,
  });

  useBeforeSignOut(player.stopForSignOut);

  useMediaSession({
    currentSong,
    isPlaying,
    currentTime: remote ? (props.displayCurrentTime ?? 0) : player.currentTime,
    duration: remote ? (props.displayDuration ?? 0) : player.duration,
    onPlay: () => {
      if (!isPlaying) props.onPlayPause();
    },
    onPause: () => {
      if (isPlaying) props.onPlayPause();
    },
    onNext: props.onNext,
    onPrevious: () => {
      if (player.currentTime > 3) player.seek(0);
      else props.onPrevious?.();
    },
    onSeek: (seconds) => player.seek(seconds),
    canGoNext: !!props.onNext,
    canGoPrevious: !!props.onPrevious,
  });

  const { registerAudioEl } = player;
  const setAudio = (element: HTMLAudioElement | null) => {
    registerAudio(element);
    registerAudioEl(element);
  };

  useForcedPlayerValues(player, { ...props, currentSong });

  const openSongMenu = (event: MouseEvent) => {
    if (!currentSong) return;
    menu.open(songMenu(currentSong), event);
  };

  return (
    <>
      {props.showTakeOverButton && (
        <div className="flex items-center justify-between border-t border-green-900 bg-green-950 px-4 py-1.5 text-sm text-green-200">
          <span>{props.playbackDeviceLabel}</span>
          <button
            type="button"
            onClick={props.onTakeOverPlayback}
            className="rounded-full bg-green-500 px-3 py-0.5 text-xs font-semibold text-black hover:bg-green-400"
          >
            Play Here
          </button>
        </div>
      )}
      {!props.showTakeOverButton && props.playbackDeviceLabel && (
        <div className="border-t border-neutral-900 bg-neutral-950 px-4 py-1 text-xs text-neutral-400">
          {props.playbackDeviceLabel}
        </div>
      )}
      <audio ref={setAudio} preload="none" hidden data-testid="audio" />
      {menu.portal}
      <DesktopPlayerBar
        song={currentSong}
        audioFailure={remote ? null : player.loadFailure}
        waitingForServer={!remote && player.waitingForServer}
        storeRefusal={props.storeRefusal ?? null}
        isPlaying={isPlaying}
        currentTime={remote ? (props.displayCurrentTime ?? 0) : player.currentTime}
        duration={remote ? (props.displayDuration ?? 0) : player.duration}
        volume={remote ? (props.displayVolume ?? 0) : player.volume}
        muted={remote ? !!props.displayMuted : player.muted}
        shuffle={props.shuffle}
        autoplay={props.autoplay.value}
        upcomingCount={props.queueLength}
        enablePrevious={remote ? !!props.onPrevious : player.enablePrevious}
        controlsDisabled={!!props.controlsDisabled}
        disableVolumeControls={!!props.disableVolumeControls}
        onSongContextMenu={openSongMenu}
        onPlayPause={remote ? props.onPlayPause : player.onPlayPauseClick}
        onPrevious={remote ? () => props.onPrevious?.() : player.onPrevious}
        onNext={remote ? () => props.onNext?.() : player.onNext}
        onShuffleToggle={props.onShuffleToggle}
        onAutoplayChange={props.autoplay.set}
        onSeek={remote ? (seconds) => props.onSeekOverride?.(seconds) : player.seek}
        onSeekDragStart={remote ? () => {} : player.onDragStart}
        onSeekDragEnd={remote ? () => {} : player.onDragEnd}
        onVolumeChange={remote ? (value) => props.onVolumeChangeOverride?.(value) : player.setVolume}
        onMutedChange={remote ? (value) => props.onMutedChangeOverride?.(value) : player.setMuted}
        onQueueToggle={props.onQueueToggle}
        showQueueButton={props.showQueueButton}
      />
    </>
  );
}
