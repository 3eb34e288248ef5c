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
  // Whether the element plays through the audio chain: then its own volume is
  // held at 1 by the player and the fade goes through the player's volume.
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
// puts the volume back, so the next play starts at the usual loudness.
export function useSleepTimer(target: SleepTimerTarget) {
  const latest = useRef(target);
  latest.current = target;
  const [timer, setTimer] = useState<RunningTimer | null>(null);
  const timerRef = useRef<RunningTimer | null>(null);
  const [remainingSeconds, setRemainingSeconds] = useState<number | null>(null);

  const setFadedVolume = (value: number) => {
    const { routed, audio, setVolume } = latest.current;
    if (routed) setVolume(value);
    else if (audio) audio.volume = value;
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
        setFadedVolume(running.volume * (1 - share));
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
