import { useCallback, useEffect, useRef, useState } from 'react';

export const sleepTimerChoices = [
  { label: '5 minutes', minutes: 5 },
  { label: '10 minutes', minutes: 10 },
  { label: '15 minutes', minutes: 15 },
  { label: '30 minutes', minutes: 30 },
  { label: '1 hour', minutes: 60 },
] as const;

export const sleepTickMs = 100;
export const sleepFadeMs = 10_000;
export const sleepRestoreDelayMs = 50;

export interface SleepTimerTarget {
  audio: HTMLAudioElement | null;
  // Whether the element plays through the audio chain: then the player holds
  // its own volume at 1 and applies the listener's volume in the chain.
  routed: boolean;
  volume: number;
  muted: boolean;
  setVolume: (volume: number) => void;
  isPlaying: boolean;
  pause: () => void;
}

interface RunningTimer {
  endAt: number;
  volume: number;
  fadeStartedAt: number | null;
}

// A local timer that fades the music out over its last 10 seconds, pauses and
// puts the volume back, so the next play starts at the usual loudness. The
// fade moves only the audio element's own volume: the player's volume, which
// is stored and sent to the user's other devices, never follows it, so
// neither a reload nor another device ever picks up a faded level.
export function useSleepTimer(target: SleepTimerTarget) {
  const latest = useRef(target);
  latest.current = target;
  const [timer, setTimer] = useState<RunningTimer | null>(null);
  const timerRef = useRef<RunningTimer | null>(null);
  const [remainingSeconds, setRemainingSeconds] = useState<number | null>(null);

  // The element's own level before the fade: 1 behind the chain, else the
  // player's volume.
  const ownLevel = () => {
    const { routed, muted, volume } = latest.current;
    return routed ? 1 : muted ? 0 : volume;
  };

  const setFadedShare = (remaining: number) => {
    const { audio } = latest.current;
    if (audio) audio.volume = Math.max(0, Math.min(1, ownLevel() * remaining));
  };

  const restore = useCallback((volume: number) => {
    const { routed, audio, muted, setVolume } = latest.current;
    if (audio) audio.volume = routed ? 1 : muted ? 0 : volume;
    setVolume(volume);
  }, []);

  const clear = useCallback(() => {
    timerRef.current = null;
    setTimer(null);
    setRemainingSeconds(null);
  }, []);

  const start = useCallback((minutes: number) => {
    const running = { endAt: Date.now() + minutes * 60_000, volume: latest.current.volume, fadeStartedAt: null };
    timerRef.current = running;
    setTimer(running);
    setRemainingSeconds(minutes * 60);
  }, []);

  const cancel = useCallback(() => {
    const running = timerRef.current;
    if (!running) return;
    clear();
    restore(running.volume);
  }, [clear, restore]);

  const hasAudio = !!target.audio;
  useEffect(() => {
    if (!timer || !hasAudio) return;
    const tick = () => {
      const running = timerRef.current;
      if (!running) return;
      const now = Date.now();
      const left = Math.max(0, running.endAt - now);
      setRemainingSeconds(Math.ceil(left / 1000));
      if (left <= sleepFadeMs) {
        if (running.fadeStartedAt === null) running.fadeStartedAt = now;
        const share = Math.min(1, (now - running.fadeStartedAt) / sleepFadeMs);
        setFadedShare(1 - share);
      }
      if (left > 0) return;
      if (latest.current.isPlaying) latest.current.pause();
      clear();
      setTimeout(() => restore(running.volume), sleepRestoreDelayMs);
    };
    const interval = setInterval(tick, sleepTickMs);
    return () => clearInterval(interval);
  }, [timer, hasAudio, clear, restore]);

  return { active: timer !== null, remainingSeconds, start, cancel };
}

export type SleepTimer = ReturnType<typeof useSleepTimer>;
