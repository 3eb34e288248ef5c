import { useCallback } from 'react';
import { useUserPreferences } from '../../contexts/UserPreferencesProvider';
import { useBeforeSignOut } from '../auth/AuthProvider';
import { usePlaybackEngine } from '../player/PlaybackEngineProvider';
import { useAudioPlayer } from '../player/useAudioPlayer';
import { useForcedPlayerValues } from '../player/useForcedPlayerValues';
import { useMediaSession } from '../player/useMediaSession';
import type { MobilePlayback } from './useMobilePlayback';

// Past this, previous from the lock screen restarts the song.
export const mediaRestartSeconds = 3;

// The phone runs the player hook itself, with its own hidden audio element:
// only the active device plays. In remote mode the shown values are the other
// device's, and seek, volume and mute become commands (volume and mute are
// locked there).
export function useMobileEngine(playback: MobilePlayback) {
  const { state, sync, ops } = playback;
  const { chainRef, initPlayback, registerAudio } = usePlaybackEngine();
  const { preferences } = useUserPreferences();
  const remote = sync.remoteMode ? sync.remoteState : null;
  const active = sync.isActive;

  const player = useAudioPlayer({
    currentSong: state.currentSong,
    shouldBePlaying: active ? state.isPlaying : false,
    playbackEnabled: active,
    songReloadToken: state.songReloadToken,
    onPlayPause: ops.togglePlayPause,
    playNext: ops.skipNext,
    playPrevious: ops.skipPrevious,
    autoplayValue: state.autoplay,
    preferences,
    listenSource: state.listenSource,
    queueEntries: state.queue.length,
    chainRef,
    initPlayback,
  });

  useBeforeSignOut(player.stopForSignOut);

  const { onRestartApplied } = playback;
  const restarting = playback.restartSeek !== null;
  useForcedPlayerValues(player, {
    currentSong: state.currentSong,
    forceSeekTo: restarting ? playback.restartSeek : sync.forceSeekTo,
    forceSeekSongId: restarting ? null : sync.forceSeekSongId,
    onForceSeekApplied: restarting ? onRestartApplied : sync.onForceSeekApplied,
    forceVolumeTo: sync.forceVolumeTo,
    onForceVolumeApplied: sync.onForceVolumeApplied,
    forceMutedTo: sync.forceMutedTo,
    onForceMutedApplied: sync.onForceMutedApplied,
    onAudioStateChange: sync.onAudioStateChange,
  });

  const currentSong = remote ? (remote.currentSong ?? state.currentSong) : state.currentSong;
  const isPlaying = remote ? remote.isPlaying : state.isPlaying;
  const currentTime = remote ? sync.remoteTime : player.currentTime;
  const duration = remote ? sync.remoteDuration : player.duration;
  const volume = remote ? remote.volume : player.volume;
  const muted = remote ? remote.muted : player.muted;

  const { issueCommand } = sync;
  const { seek: seekAudio } = player;
  const seek = useCallback(
    (seconds: number) => {
      if (remote) void issueCommand({ command: 'seek', position: seconds });
      else seekAudio(seconds);
    },
    [remote, issueCommand, seekAudio],
  );

  useMediaSession({
    currentSong,
    isPlaying,
    currentTime,
    duration,
    onPlay: () => {
      if (!isPlaying) ops.togglePlayPause();
    },
    onPause: () => {
      if (isPlaying) ops.togglePlayPause();
    },
    onNext: ops.skipNext,
    onPrevious: () => {
      if (!remote && player.currentTime > mediaRestartSeconds) player.seek(0);
      else ops.skipPrevious();
    },
    onSeek: seek,
    canGoNext: true,
    canGoPrevious: true,
  });

  const { registerAudioEl } = player;
  const audioRef = useCallback(
    (element: HTMLAudioElement | null) => {
      registerAudio(element);
      registerAudioEl(element);
    },
    [registerAudio, registerAudioEl],
  );

  const routed = !!player.audioEl && chainRef.current?.source.mediaElement === player.audioEl;
  return {
    player,
    audioRef,
    remote: !!remote,
    routed,
    currentSong,
    isPlaying,
    currentTime,
    duration,
    volume,
    muted,
    seek,
    setVolume: remote ? (value: number) => void issueCommand({ command: 'set_volume', volume: value }) : player.setVolume,
    setMuted: remote ? (value: boolean) => void issueCommand({ command: 'set_muted', muted: value }) : player.setMuted,
    onPlayPause: remote ? ops.togglePlayPause : player.onPlayPauseClick,
    onPrevious: remote ? ops.skipPrevious : player.onPrevious,
    onNext: remote ? ops.skipNext : player.onNext,
    onSeekDragStart: remote ? () => {} : player.onDragStart,
    onSeekDragEnd: remote ? () => {} : player.onDragEnd,
  };
}

export type MobileEngine = ReturnType<typeof useMobileEngine>;
