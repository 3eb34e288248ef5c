import { useCallback, useEffect, useRef, useState } from 'react';
import { recordListen } from '../../lib/api';
import type { SongItem, UserPreferences } from '../../lib/types';
import {
  clampAppliedNormalization,
  computeNormalizationGain,
  ensureAudioChain,
  rampGain,
  type PlaybackChain,
} from './audioChain';
import {
  audioRetryMs,
  brokeWhileAnswered,
  brokenTransferText,
  classifyAudioFailure,
  countBreak,
  failureText,
  goesOnAfterFailures,
  maxBrokenTransfers,
  probeAudio,
  type AudioProbe,
  type TransferBreaks,
} from './audioFailure';
import { subscribeServerReturn } from '../../lib/offline/reachability';
import { buildListenBody, newTracker, type ListenReason, type ListenTracker } from './listenReport';
import { AutoplayMode, clampVolume, loadVolume, saveVolume } from './playerStorage';
import { shouldRestartSong } from './queueOps';

export const playIgnoreWindowMs = 450;
export const endIgnoreWindowMs = 500;
export const playDelayMs = 150;
export const chainCheckMs = 120;
export const volumeRampMs = 80;
export const loudnessRampMs = 150;
// How long the line of a song that cannot be loaded stands before the player
// goes on to the next entry.
export const failurePauseMs = 2500;

export interface AudioPlayerOptions {
  currentSong: SongItem | null;
  shouldBePlaying: boolean;
  playbackEnabled?: boolean;
  songReloadToken: number;
  onPlayPause: () => void;
  playNext?: () => void;
  playPrevious?: () => void;
  autoplayValue: AutoplayMode;
  preferences: Pick<
    UserPreferences,
    'normalizationEnabled' | 'normalizeVolume' | 'boostQuietSongs' | 'targetLufs' | 'listeningMode'
  >;
  listenSource?: string;
  // How many entries the queue holds: in a looped queue that many failures
  // in a row have tried every one of them, and the player stops.
  queueEntries?: number;
  chainRef: { current: PlaybackChain | null };
  initPlayback: () => void;
}

export function reachedEnd(element: HTMLMediaElement): boolean {
  if (element.ended) return true;
  const { currentTime, duration } = element;
  return Number.isFinite(duration) && duration > 0 && currentTime >= duration;
}

function streamSource(songId: string): string {
  return `/api/stream/${encodeURIComponent(songId)}`;
}

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

export { goesOnAfterFailures };

export function useAudioPlayer(options: AudioPlayerOptions) {
  const {
    currentSong,
    shouldBePlaying,
    playbackEnabled = true,
    songReloadToken,
    autoplayValue,
    preferences,
    listenSource,
    chainRef,
  } = options;
  const latest = useRef(options);
  latest.current = options;

  const [audioEl, setAudioEl] = useState<HTMLAudioElement | null>(null);
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(0);
  // The song whose source the element holds: the time and duration above
  // are that song's (a new source starts again from 0 and an unknown length).
  const [timeSongId, setTimeSongId] = useState<string | null>(null);
  const [volume, setVolumeState] = useState(loadVolume);
  const [muted, setMuted] = useState(false);
  const [chain, setChain] = useState<PlaybackChain | null>(chainRef.current);
  const ignoreUntil = useRef(0);
  const playTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tracker = useRef<ListenTracker | null>(null);
  const reportedSource = useRef(listenSource);
  const reportedMode = useRef(preferences.listeningMode);
  const resumeAfterDrag = useRef(false);
  // Why the current song's audio could not be loaded, or null.
  const [loadFailure, setLoadFailure] = useState<string | null>(null);
  // The song's audio is held up by the server not answering: the player
  // waits and goes on where it was.
  const [waitingForServer, setWaitingForServer] = useState(false);

  const ignoreFor = (ms: number) => {
    ignoreUntil.current = Date.now() + ms;
  };

  const cancelPendingPlay = () => {
    if (playTimer.current !== null) clearTimeout(playTimer.current);
    playTimer.current = null;
  };

  // Playing a moment later lets a new source settle; a refusal (autoplay
  // rules, a failed stream) leaves the element paused, and the application
  // follows it.
  const playWithDelay = useCallback((element: HTMLAudioElement) => {
    cancelPendingPlay();
    return new Promise<void>((resolve, reject) => {
      playTimer.current = setTimeout(() => {
        playTimer.current = null;
        element.play().then(resolve, (error: unknown) => {
          console.warn('audio.play failed', error);
          // A source that failed is the failure rule's to follow (below).
          if (!isAbort(error) && !element.error && element.paused && latest.current.shouldBePlaying) latest.current.onPlayPause();
          reject(error);
        });
      }, playDelayMs);
    });
  }, []);

  // Settles once the report is answered (or failed: it is not tried again).
  const reportListen = useCallback((reason: ListenReason, giveUp?: AbortSignal): Promise<void> => {
    const running = tracker.current;
    if (!running || running.sent) return Promise.resolve();
    running.sent = true;
    const body = buildListenBody(running, reason, reportedSource.current, reportedMode.current ?? 'default');
    return body ? recordListen(body, giveUp).then(
      () => {},
      () => {},
    ) : Promise.resolve();
  }, []);

  const registerAudioEl = useCallback(
    (element: HTMLAudioElement | null) => {
      setAudioEl(element);
      if (element) {
        const built = ensureAudioChain(element, chainRef);
        if (built) setChain(built);
      }
    },
    [chainRef],
  );

  // 1. Source.
  useEffect(() => {
    if (!audioEl || !currentSong || !playbackEnabled) return;
    audioEl.src = streamSource(currentSong.id);
    audioEl.load();
    setCurrentTime(0);
    setDuration(0);
    setTimeSongId(currentSong.id);
    setLoadFailure(null);
    setWaitingForServer(false);
  }, [audioEl, currentSong, playbackEnabled, songReloadToken]);

  // A source that fails is asked why. A song whose audio is gone (or cannot
  // be decoded) says so in the player instead of sitting at 0:00, and after a
  // short pause the player goes on as at the end of a song, until a few have
  // failed in a row. A server that cannot be reached fails no song: the
  // player waits (the offline note says why) and, once the server answers,
  // loads the same song again from where it was. A song whose transfer keeps
  // breaking while the server answers fails after a few tries.
  const failuresInRow = useRef(0);
  useEffect(() => {
    if (!audioEl) return;
    let failedSource: string | null = null;
    let goOn: ReturnType<typeof setTimeout> | null = null;
    let retry: ReturnType<typeof setTimeout> | null = null;
    let stopWatchingReturn: (() => void) | null = null;
    // Where the failed song was, kept through reloads that fail again.
    let resumeAt = 0;
    let resumeSource: string | null = null;
    // The breaks of one song's transfers; and the failures in a row counted
    // before that song first loaded: a song that loads and then fails for
    // its breaks is no song that loaded, so the stop rule still counts on.
    let breaks: TransferBreaks | null = null;
    let breaksSource: string | null = null;
    let loadedSource: string | null = null;
    let failuresBeforeLoad = 0;
    let seek: (() => void) | null = null;
    const dropSeek = () => {
      if (seek) audioEl.removeEventListener('loadedmetadata', seek);
      seek = null;
    };
    const stillFailed = (source: string) => failedSource === source && audioEl.getAttribute('src') === source;
    const stopWaiting = () => {
      if (retry !== null) clearTimeout(retry);
      retry = null;
      stopWatchingReturn?.();
      stopWatchingReturn = null;
    };
    const reload = (source: string) => {
      stopWaiting();
      dropSeek();
      failedSource = null;
      setWaitingForServer(false);
      const position = resumeAt;
      seek = () => {
        dropSeek();
        if (position > 0 && audioEl.getAttribute('src') === source) audioEl.currentTime = position;
      };
      audioEl.addEventListener('loadedmetadata', seek);
      audioEl.src = source;
      audioEl.load();
      if (latest.current.shouldBePlaying && latest.current.playbackEnabled !== false) {
        ignoreFor(playIgnoreWindowMs);
        playWithDelay(audioEl).catch(() => {});
      }
    };
    const fail = (source: string, text: string, goesOn: boolean) => {
      setLoadFailure(text);
      if (goOn !== null) clearTimeout(goOn);
      if (!goesOn) failuresInRow.current = 0;
      goOn = setTimeout(() => {
        goOn = null;
        const current = latest.current;
        if (!stillFailed(source) || !current.shouldBePlaying || current.playbackEnabled === false) return;
        if (goesOn && current.playNext) current.playNext();
        else current.onPlayPause();
      }, failurePauseMs);
    };
    const failBrokenTransfer = (source: string) => {
      breaks = null;
      stopWaiting();
      setWaitingForServer(false);
      failuresInRow.current = (loadedSource === source ? failuresBeforeLoad : failuresInRow.current) + 1;
      const current = latest.current;
      fail(source, brokenTransferText, goesOnAfterFailures(failuresInRow.current, current.queueEntries ?? 0, current.autoplayValue));
    };
    const decide = (source: string, code: number | undefined, probe: AudioProbe, position = 0) => {
      if (!stillFailed(source)) return;
      const kind = classifyAudioFailure(probe, code);
      if (kind === 'unreachable' && brokeWhileAnswered(probe, code)) {
        if (breaksSource !== source) breaks = null;
        breaksSource = source;
        breaks = countBreak(breaks, position);
        if (breaks.count >= maxBrokenTransfers) {
          failBrokenTransfer(source);
          return;
        }
      }
      if (kind === 'unreachable') {
        setWaitingForServer(true);
        const askAgain = () => {
          retry = setTimeout(() => {
            retry = null;
            if (!stillFailed(source)) return;
            void probeAudio(source).then((next) => {
              if (!stillFailed(source)) return;
              if ('unreachable' in next || classifyAudioFailure(next, undefined) === 'unreachable') askAgain();
              else if (next.status >= 200 && next.status <= 299) reload(source);
              else decide(source, undefined, next);
            });
          }, audioRetryMs);
        };
        if (retry === null) askAgain();
        if (!stopWatchingReturn) stopWatchingReturn = subscribeServerReturn(() => stillFailed(source) && reload(source));
        return;
      }
      stopWaiting();
      setWaitingForServer(false);
      if (kind === 'signedOut') {
        fail(source, failureText(probe, kind), false);
        return;
      }
      failuresInRow.current += 1;
      const current = latest.current;
      const goesOn = goesOnAfterFailures(failuresInRow.current, current.queueEntries ?? 0, current.autoplayValue);
      fail(source, failureText(probe, kind), goesOn);
    };
    const onError = () => {
      const source = audioEl.getAttribute('src');
      if (!source || !audioEl.error) return;
      const code = audioEl.error.code;
      if (failedSource !== source) {
        // The wait for an earlier song, if any, is over: this one is waited for.
        stopWaiting();
        if (resumeSource !== source) resumeAt = Number.isFinite(audioEl.currentTime) ? audioEl.currentTime : 0;
        resumeSource = source;
      }
      failedSource = source;
      const position = Number.isFinite(audioEl.currentTime) ? audioEl.currentTime : 0;
      void probeAudio(source).then((probe) => decide(source, code, probe, position));
    };
    const onLoaded = () => {
      stopWaiting();
      failedSource = null;
      resumeSource = null;
      const source = audioEl.getAttribute('src');
      if (source !== loadedSource) {
        loadedSource = source;
        failuresBeforeLoad = failuresInRow.current;
      }
      failuresInRow.current = 0;
      setLoadFailure(null);
      setWaitingForServer(false);
    };
    audioEl.addEventListener('error', onError);
    audioEl.addEventListener('canplay', onLoaded);
    return () => {
      if (goOn !== null) clearTimeout(goOn);
      stopWaiting();
      dropSeek();
      audioEl.removeEventListener('error', onError);
      audioEl.removeEventListener('canplay', onLoaded);
    };
  }, [audioEl, playWithDelay]);

  // 2. Play state; 3. disabled playback (another device plays).
  useEffect(() => {
    if (!audioEl) return;
    if (!playbackEnabled) {
      ignoreFor(playIgnoreWindowMs);
      cancelPendingPlay();
      audioEl.pause();
      audioEl.removeAttribute('src');
      audioEl.load();
      setCurrentTime(0);
      setDuration(0);
      setTimeSongId(null);
      return;
    }
    if (!currentSong) return;
    ignoreFor(playIgnoreWindowMs);
    if (shouldBePlaying) {
      // An element that let go of its source (for a sign-out that then
      // failed) takes the song again from its start.
      if (!audioEl.getAttribute('src')) {
        audioEl.src = streamSource(currentSong.id);
        audioEl.load();
      }
      // Play on a song that failed asks for it again: the file may be back.
      if (audioEl.error && audioEl.getAttribute('src')) {
        audioEl.load();
        setLoadFailure(null);
      }
      playWithDelay(audioEl).catch(() => {});
    } else {
      cancelPendingPlay();
      audioEl.pause();
    }
  }, [audioEl, currentSong, playbackEnabled, songReloadToken, shouldBePlaying, playWithDelay]);

  // Listen trackers: one per song object (a new object of the same song plays
  // it again from the start); a reload token starts a fresh one unreported.
  const trackedSong = useRef<SongItem | null>(null);
  useEffect(() => {
    if (trackedSong.current !== currentSong) reportListen('switch');
    trackedSong.current = currentSong;
    tracker.current = currentSong ? newTracker(currentSong.id) : null;
  }, [currentSong, songReloadToken, reportListen]);

  useEffect(() => {
    if (reportedSource.current !== listenSource || reportedMode.current !== preferences.listeningMode) {
      reportListen('switch');
      reportedSource.current = listenSource;
      reportedMode.current = preferences.listeningMode;
    }
  }, [listenSource, preferences.listeningMode, reportListen]);

  useEffect(
    () => () => {
      void reportListen('switch');
    },
    [reportListen],
  );

  // Before a sign-out: the song playing is reported while the session still
  // holds (with an ended one it cannot be, and is dropped; so is a report the
  // sign-out stops waiting for), and the element lets go of its source, so
  // that it fetches nothing once the user is gone. Then the application is
  // told the music stopped; a sign-out that fails leaves the player paused,
  // and Play loads the song again.
  const stopForSignOut = useCallback(
    async (sessionEnded: boolean, giveUp?: AbortSignal) => {
      const running = tracker.current;
      if (sessionEnded && running) running.sent = true;
      const reported = reportListen('switch', giveUp);
      if (audioEl) {
        ignoreFor(playIgnoreWindowMs);
        cancelPendingPlay();
        audioEl.pause();
        audioEl.removeAttribute('src');
        audioEl.load();
      }
      await reported;
      const current = latest.current;
      if (current.shouldBePlaying && current.playbackEnabled !== false) current.onPlayPause();
    },
    [audioEl, reportListen],
  );

  // 4. Outside control; 5. time; 9. end of a song.
  useEffect(() => {
    if (!audioEl) return;
    const publishTime = () => {
      const time = Number.isFinite(audioEl.currentTime) ? audioEl.currentTime : 0;
      const length = Number.isFinite(audioEl.duration) ? audioEl.duration : 0;
      setCurrentTime(time || 0);
      setDuration(length);
      const running = tracker.current;
      if (running && running.songId === latest.current.currentSong?.id) {
        running.maxTime = Math.max(running.maxTime, time || 0);
        if (length > 0) running.duration = length;
      }
    };
    const followElement = (event: Event) => {
      if (Date.now() < ignoreUntil.current) return;
      // At a natural end the element fires "pause" just before "ended": that
      // pause is the end of the song, not a listener's wish, and "ended"
      // decides what follows (repeat, next or stop).
      if (event.type === 'pause' && reachedEnd(audioEl)) return;
      // Nor is the stop of a source that failed: its line and pause come first.
      if (event.type === 'pause' && audioEl.error) return;
      const playing = !audioEl.paused && !audioEl.ended;
      const wanted = latest.current.playbackEnabled !== false && latest.current.shouldBePlaying;
      if (playing !== wanted) latest.current.onPlayPause();
    };
    const onEnded = () => {
      ignoreFor(endIgnoreWindowMs);
      if (tracker.current) tracker.current.ended = true;
      reportListen('ended');
      const current = latest.current;
      if (current.autoplayValue === AutoplayMode.RepeatSong) {
        audioEl.currentTime = 0;
        void audioEl.play().catch((error: unknown) => console.warn('audio.play failed', error));
      } else if (current.playNext) {
        current.playNext();
      } else {
        current.onPlayPause();
      }
    };
    publishTime();
    const timeEvents = ['timeupdate', 'loadedmetadata', 'durationchange'];
    for (const name of timeEvents) audioEl.addEventListener(name, publishTime);
    audioEl.addEventListener('play', followElement);
    audioEl.addEventListener('pause', followElement);
    audioEl.addEventListener('ended', onEnded);
    return () => {
      for (const name of timeEvents) audioEl.removeEventListener(name, publishTime);
      audioEl.removeEventListener('play', followElement);
      audioEl.removeEventListener('pause', followElement);
      audioEl.removeEventListener('ended', onEnded);
    };
  }, [audioEl, reportListen]);

  // 6. Volume, once the chain exists through the user gain.
  useEffect(() => {
    if (chain) return;
    const timer = setInterval(() => {
      if (chainRef.current) setChain(chainRef.current);
    }, chainCheckMs);
    return () => clearInterval(timer);
  }, [chain, chainRef]);

  const routed = !!chain && !!audioEl && chain.source.mediaElement === audioEl;
  useEffect(() => {
    if (!audioEl) return;
    if (routed && chain) {
      audioEl.volume = 1;
      rampGain(chain.userGain, muted ? 0 : volume, volumeRampMs);
    } else {
      audioEl.volume = muted ? 0 : volume;
    }
  }, [audioEl, chain, routed, volume, muted]);

  // 7. Loudness.
  const normalizationMultiplier =
    preferences.normalizationEnabled && preferences.normalizeVolume && currentSong
      ? computeNormalizationGain(currentSong.lufsIntegrated, preferences.targetLufs, preferences.boostQuietSongs)
      : 1;
  useEffect(() => {
    if (routed && chain) rampGain(chain.normGain, clampAppliedNormalization(normalizationMultiplier), loudnessRampMs);
  }, [chain, routed, normalizationMultiplier]);

  // 8. The chain is tried again whenever playing is wanted.
  useEffect(() => {
    const built = ensureAudioChain(audioEl, chainRef);
    if (built) setChain(built);
  }, [shouldBePlaying, audioEl, chainRef]);

  const setVolume = useCallback((value: number) => {
    const next = clampVolume(value);
    setVolumeState(next);
    saveVolume(next);
  }, []);

  // 10. Seek and drag.
  const seek = useCallback(
    (seconds: number) => {
      if (audioEl) audioEl.currentTime = seconds;
      setCurrentTime(seconds);
    },
    [audioEl],
  );

  const onDragStart = useCallback(() => {
    resumeAfterDrag.current = latest.current.shouldBePlaying;
    if (resumeAfterDrag.current && audioEl) {
      ignoreFor(playIgnoreWindowMs);
      cancelPendingPlay();
      audioEl.pause();
    }
  }, [audioEl]);

  const onDragEnd = useCallback(() => {
    if (resumeAfterDrag.current && audioEl) {
      ignoreFor(playIgnoreWindowMs);
      playWithDelay(audioEl).catch(() => {});
    }
    resumeAfterDrag.current = false;
  }, [audioEl, playWithDelay]);

  // 11. Previous restarts a song that has played a while.
  const restart = shouldRestartSong(currentTime, duration);
  const enablePrevious = restart || !!options.playPrevious;
  const onPrevious = useCallback(() => {
    if (shouldRestartSong(audioEl?.currentTime ?? 0, audioEl && Number.isFinite(audioEl.duration) ? audioEl.duration : 0)) {
      seek(0);
      return;
    }
    latest.current.playPrevious?.();
  }, [audioEl, seek]);

  const onNext = useCallback(() => {
    const current = latest.current;
    if (current.playNext) current.playNext();
    else current.onPlayPause();
  }, []);

  const onPlayPauseClick = useCallback(() => {
    const current = latest.current;
    current.initPlayback();
    const built = ensureAudioChain(audioEl, chainRef);
    if (built) setChain(built);
    current.onPlayPause();
  }, [audioEl, chainRef]);

  // A song that could not be loaded has played nothing, and its length is
  // the catalogue's: the element knows none.
  const failed = playbackEnabled && loadFailure !== null;
  return {
    registerAudioEl,
    audioEl,
    currentTime: failed ? 0 : currentTime,
    duration: failed ? (currentSong?.duration ?? 0) : duration,
    timeSongId,
    volume,
    setVolume,
    muted,
    setMuted,
    normalizationMultiplier,
    seek,
    loadFailure: playbackEnabled ? loadFailure : null,
    waitingForServer: playbackEnabled && waitingForServer,
    onDragStart,
    onDragEnd,
    enablePrevious,
    onPrevious,
    onNext,
    onPlayPauseClick,
    stopForSignOut,
    autoplayValue,
  };
}

export type AudioPlayer = ReturnType<typeof useAudioPlayer>;
