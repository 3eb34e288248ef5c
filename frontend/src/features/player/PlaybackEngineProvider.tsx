import { createContext, useCallback, useMemo, useRef, type ReactNode, type RefObject } from 'react';
import { useRequiredContext } from '../../contexts/guard';
import { ensureAudioChain, getAudioContext, type PlaybackChain } from './audioChain';

export interface PlaybackEngineValue {
  audioRef: RefObject<HTMLAudioElement | null>;
  chainRef: { current: PlaybackChain | null };
  registerAudio: (element: HTMLAudioElement | null) => void;
  initPlayback: () => void;
}

const PlaybackEngineContext = createContext<PlaybackEngineValue | null>(null);

// Owns the page's audio element and its Web Audio chain. The chain stays bound
// to the element it was built for; a later element (after a switch of layout)
// plays directly, without loudness gain.
export function PlaybackEngineProvider({ children }: { children: ReactNode }) {
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const chainRef = useRef<PlaybackChain | null>(null);

  const registerAudio = useCallback((element: HTMLAudioElement | null) => {
    audioRef.current = element;
    if (element && (!chainRef.current || chainRef.current.source.mediaElement === element)) {
      ensureAudioChain(element, chainRef);
    }
  }, []);

  const initPlayback = useCallback(() => {
    getAudioContext();
  }, []);

  const value = useMemo(
    () => ({ audioRef, chainRef, registerAudio, initPlayback }),
    [registerAudio, initPlayback],
  );
  return <PlaybackEngineContext.Provider value={value}>{children}</PlaybackEngineContext.Provider>;
}

export function usePlaybackEngine(): PlaybackEngineValue {
  return useRequiredContext(PlaybackEngineContext, 'usePlaybackEngine must be used within a PlaybackEngineProvider');
}
