import { useEffect, useRef } from 'react';
import type { SongItem } from '../../lib/types';

export const artworkSizes = ['96x96', '128x128', '192x192', '256x256', '384x384', '512x512'];
const pausedRate = 0.0001;

export interface MediaSessionOptions {
  currentSong: SongItem | null;
  isPlaying: boolean;
  currentTime: number;
  duration: number;
  onPlay: () => void;
  onPause: () => void;
  onNext?: () => void;
  onPrevious?: () => void;
  onSeek: (seconds: number) => void;
  canGoNext?: boolean;
  canGoPrevious?: boolean;
}

// Values above 10000 are milliseconds.
export function toSeconds(value: number): number {
  return value > 10000 ? value / 1000 : value;
}

export function absoluteCoverUrl(url: string, origin: string): string {
  return url.startsWith('http') ? url : origin + url;
}

function isAndroid(): boolean {
  return /Android/.test(navigator.userAgent);
}

type Actions = MediaSessionAction[];
const allActions: Actions = ['play', 'pause', 'stop', 'nexttrack', 'previoustrack', 'seekto', 'seekbackward', 'seekforward'];

export function useMediaSession(options: MediaSessionOptions) {
  const { currentSong, isPlaying, currentTime, duration } = options;
  const latest = useRef(options);
  latest.current = options;
  const lastDuration = useRef(0);
  const supported = typeof navigator !== 'undefined' && 'mediaSession' in navigator && !!navigator.mediaSession;

  const resolveDuration = (): number => {
    const current = latest.current;
    const raw = current.duration || current.currentSong?.duration || lastDuration.current || 0;
    const seconds = toSeconds(raw);
    if (seconds > 0) lastDuration.current = seconds;
    return seconds;
  };

  const setPosition = (position: number, playing: boolean) => {
    if (!supported) return;
    const length = resolveDuration();
    if (!Number.isFinite(length) || length <= 0) return;
    const at = Math.min(length, Math.max(0, toSeconds(position)));
    try {
      navigator.mediaSession.setPositionState({
        duration: Math.round(length * 1000) / 1000,
        position: Math.round(at * 1000) / 1000,
        playbackRate: playing && !isAndroid() ? 1 : pausedRate,
      });
    } catch (error) {
      console.debug('MediaSession setPositionState failed:', error);
    }
  };

  const setPlaybackState = (state: MediaSessionPlaybackState, failure: string) => {
    try {
      navigator.mediaSession.playbackState = state;
    } catch (error) {
      console.error(failure, error);
    }
  };

  // 1. Metadata.
  useEffect(() => {
    if (!supported) return;
    if (!currentSong) {
      navigator.mediaSession.metadata = null;
      return;
    }
    const artwork = currentSong.coverUrl
      ? artworkSizes.map((sizes) => ({
          src: absoluteCoverUrl(currentSong.coverUrl as string, window.location.origin),
          sizes,
          type: 'image/jpeg',
        }))
      : [];
    if (typeof MediaMetadata !== 'undefined') {
      navigator.mediaSession.metadata = new MediaMetadata({
        title: currentSong.title,
        artist: currentSong.artist,
        album: currentSong.album,
        artwork,
      });
    }
    setPosition(0, latest.current.isPlaying);
    // Only a new song resets the position.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [supported, currentSong]);

  // 4. Position and playing state.
  useEffect(() => {
    if (!supported) return;
    setPlaybackState(isPlaying ? 'playing' : 'paused', 'MediaSession playbackState update failed');
    setPosition(currentTime, isPlaying);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [supported, isPlaying, currentTime, duration]);

  const hasSong = !!currentSong;
  useEffect(() => {
    if (!supported || !hasSong) return;
    const timer = setInterval(() => setPosition(latest.current.currentTime, latest.current.isPlaying), 1000);
    const onVisibility = () => {
      if (document.visibilityState !== 'hidden') return;
      setPlaybackState('paused', 'MediaSession playbackState update to paused failed');
      setPosition(latest.current.currentTime, false);
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [supported, hasSong]);

  // 5. Action handlers.
  const canGoNext = options.canGoNext ?? true;
  const canGoPrevious = options.canGoPrevious ?? true;
  useEffect(() => {
    if (!supported) return;
    const position = () => toSeconds(latest.current.currentTime);
    const seekTo = (seconds: number) => {
      const length = resolveDuration();
      const target = length > 0 ? Math.min(length, Math.max(0, seconds)) : Math.max(0, seconds);
      latest.current.onSeek(target);
      setPosition(target, latest.current.isPlaying);
    };
    const handlers: Record<string, MediaSessionActionHandler> = {
      play: () => {
        latest.current.onPlay();
        setPlaybackState('playing', 'MediaSession playbackState update to playing failed');
        setPosition(position(), true);
      },
      pause: () => {
        latest.current.onPause();
        setPlaybackState('paused', 'MediaSession playbackState update to paused failed');
        setPosition(position(), false);
      },
      stop: () => {
        latest.current.onPause();
        setPlaybackState('paused', 'MediaSession playbackState update to paused failed');
        setPosition(position(), false);
      },
      nexttrack: () => {
        if (canGoNext) latest.current.onNext?.();
        setPosition(position(), latest.current.isPlaying);
      },
      previoustrack: () => {
        if (position() > 5) seekTo(0);
        else if (canGoPrevious && latest.current.onPrevious) latest.current.onPrevious();
        else seekTo(0);
        setPosition(position(), latest.current.isPlaying);
      },
      seekto: (details) => seekTo(details.seekTime ?? 0),
      seekbackward: (details) => seekTo(position() - (details.seekOffset ?? 10)),
      seekforward: (details) => seekTo(position() + (details.seekOffset ?? 10)),
    };
    for (const action of allActions) {
      try {
        navigator.mediaSession.setActionHandler(action, handlers[action]);
      } catch (error) {
        console.debug('MediaSession action handler setup failed:', error);
      }
    }
    return () => {
      for (const action of allActions) {
        try {
          navigator.mediaSession.setActionHandler(action, null);
        } catch {
          console.debug('MediaSession action handler clear failed');
        }
      }
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [supported, canGoNext, canGoPrevious, options.onNext, options.onPrevious]);
}
