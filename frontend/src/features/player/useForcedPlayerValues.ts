import { useEffect, useRef } from 'react';
import type { SongItem } from '../../lib/types';
import type { AudioReport } from '../sync/usePlaybackSync';
import type { AudioPlayer } from './useAudioPlayer';

export interface ForcedPlayerValues {
  currentSong: SongItem | null;
  forceSeekTo?: number | null;
  // The song the forced seek belongs to; null or absent: the current one.
  forceSeekSongId?: string | null;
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
      songId: player.timeSongId,
    });
  }, [onAudioStateChange, player.currentTime, player.duration, player.volume, player.muted, player.timeSongId]);

  const { forceSeekTo, forceSeekSongId, onForceSeekApplied } = values;
  const { forceVolumeTo, onForceVolumeApplied, forceMutedTo, onForceMutedApplied } = values;
  const { seek, setVolume, setMuted, audioEl } = player;
  // The seek waiting for its source to load, with the song object it was
  // taken for: once another song (or the same one picked again) is current,
  // it no longer applies.
  const pendingSeek = useRef<{ song: SongItem; position: number } | null>(null);
  const shownSong = useRef(currentSong);
  shownSong.current = currentSong;
  useEffect(() => {
    if (forceSeekTo === undefined || forceSeekTo === null || !currentSong) return;
    if (forceSeekSongId && forceSeekSongId !== currentSong.id) {
      onForceSeekApplied?.();
      return;
    }
    pendingSeek.current = { song: currentSong, position: forceSeekTo };
    seek(forceSeekTo);
    onForceSeekApplied?.();
  }, [forceSeekTo, forceSeekSongId, currentSong, seek, onForceSeekApplied]);
  // A seek before the new source has loaded is lost: repeat it once it has.
  useEffect(() => {
    if (!audioEl) return;
    const reapply = () => {
      const pending = pendingSeek.current;
      pendingSeek.current = null;
      if (pending && pending.song === shownSong.current && pending.position > 0) audioEl.currentTime = pending.position;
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
