import { useEffect, useRef } from 'react';
import type { SongItem } from '../../lib/types';
import type { AudioReport } from '../sync/usePlaybackSync';
import type { AudioPlayer } from './useAudioPlayer';

export interface ForcedPlayerValues {
  currentSong: SongItem | null;
  forceSeekTo?: number | null;
  onForceSeekApplied?: () => void;
  forceVolumeTo?: number | null;
  onForceVolumeApplied?: () => void;
  forceMutedTo?: boolean | null;
  onForceMutedApplied?: () => void;
  onAudioStateChange?: (report: AudioReport) => void;
}

// Between the player hook and the sync: the audio's values go to the sync's
// bookkeeping, and values the sync forces (another device's position, volume
// and mute) are applied once each. Every layout's player uses it.
export function useForcedPlayerValues(player: AudioPlayer, values: ForcedPlayerValues) {
  const { currentSong, onAudioStateChange } = values;
  useEffect(() => {
    onAudioStateChange?.({
      currentTime: player.currentTime,
      duration: player.duration,
      volume: player.volume,
      muted: player.muted,
    });
  }, [onAudioStateChange, player.currentTime, player.duration, player.volume, player.muted]);

  const { forceSeekTo, onForceSeekApplied, forceVolumeTo, onForceVolumeApplied, forceMutedTo, onForceMutedApplied } =
    values;
  const { seek, setVolume, setMuted, audioEl } = player;
  const pendingSeek = useRef<number | null>(null);
  useEffect(() => {
    if (forceSeekTo === undefined || forceSeekTo === null || !currentSong) return;
    pendingSeek.current = forceSeekTo;
    seek(forceSeekTo);
    onForceSeekApplied?.();
  }, [forceSeekTo, currentSong, seek, onForceSeekApplied]);
  // A seek before the new source has loaded is lost: repeat it once it has.
  useEffect(() => {
    if (!audioEl) return;
    const reapply = () => {
      if (pendingSeek.current !== null && pendingSeek.current > 0) audioEl.currentTime = pendingSeek.current;
      pendingSeek.current = null;
    };
    audioEl.addEventListener('loadedmetadata', reapply);
    return () => audioEl.removeEventListener('loadedmetadata', reapply);
  }, [audioEl]);
  useEffect(() => {
    if (forceVolumeTo === undefined || forceVolumeTo === null) return;
    setVolume(forceVolumeTo);
    onForceVolumeApplied?.();
  }, [forceVolumeTo, setVolume, onForceVolumeApplied]);
  useEffect(() => {
    if (forceMutedTo === undefined || forceMutedTo === null) return;
    setMuted(forceMutedTo);
    onForceMutedApplied?.();
  }, [forceMutedTo, setMuted, onForceMutedApplied]);
}
