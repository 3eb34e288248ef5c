// The page's single Web Audio graph: element -> loudness gain -> user gain.
// Browsers only let an audio context start inside a user gesture, so it is
// never created without one.

export interface PlaybackChain {
  ctx: AudioContext;
  source: MediaElementAudioSourceNode;
  normGain: GainNode;
  userGain: GainNode;
}

let sharedContext: AudioContext | null = null;

function hasUserActivation(): boolean {
  const activation = (navigator as Navigator & { userActivation?: { isActive: boolean } }).userActivation;
  // Browsers without the activation API decide by themselves.
  return activation ? activation.isActive : true;
}

function audioContextClass(): typeof AudioContext | undefined {
  const scope = window as Window & { webkitAudioContext?: typeof AudioContext };
  return window.AudioContext ?? scope.webkitAudioContext;
}

export function getAudioContext(): AudioContext | null {
  if (!sharedContext) {
    if (!hasUserActivation()) return null;
    const Context = audioContextClass();
    if (!Context) return null;
    sharedContext = new Context({ latencyHint: 'playback' });
  }
  if (sharedContext.state === 'suspended') void sharedContext.resume().catch(() => {});
  return sharedContext;
}

// For tests: forget the page's context.
export function resetAudioContextForTests() {
  sharedContext = null;
}

const gestureEvents = ['click', 'touchstart', 'keydown'] as const;

export function unlockAudioOnFirstGesture() {
  const unlock = () => {
    getAudioContext();
    for (const name of gestureEvents) document.removeEventListener(name, unlock, true);
  };
  for (const name of gestureEvents) document.addEventListener(name, unlock, true);
}

export function ensureAudioChain(
  audio: HTMLAudioElement | null,
  chainRef: { current: PlaybackChain | null },
): PlaybackChain | null {
  if (chainRef.current) return chainRef.current;
  if (!audio) return null;
  const ctx = getAudioContext();
  if (!ctx) return null;
  try {
    const source = ctx.createMediaElementSource(audio);
    const normGain = ctx.createGain();
    const userGain = ctx.createGain();
    source.connect(normGain);
    normGain.connect(userGain);
    userGain.connect(ctx.destination);
    chainRef.current = { ctx, source, normGain, userGain };
  } catch (error) {
    // An element can be routed only once; the element then plays directly.
    console.warn('Audio chain unavailable:', error);
    return null;
  }
  return chainRef.current;
}

export function rampGain(gain: GainNode, value: number, milliseconds = 250) {
  const now = gain.context.currentTime;
  gain.gain.cancelScheduledValues(now);
  gain.gain.setValueAtTime(gain.gain.value, now);
  gain.gain.linearRampToValueAtTime(value, now + milliseconds / 1000);
}

// -999 is the stored mark of a measurement without a finite value: like a
// missing one it leaves the song as it is.
export function computeNormalizationGain(
  lufsIntegrated: number | null | undefined,
  targetLufs: number,
  boostQuietSongs = false,
): number {
  if (lufsIntegrated === undefined || lufsIntegrated === null || !Number.isFinite(lufsIntegrated)) return 1;
  if (lufsIntegrated === 0 || lufsIntegrated <= -999) return 1;
  const diff = targetLufs - lufsIntegrated;
  if (!boostQuietSongs && diff > 0) return 1;
  return Math.min(4, Math.max(0.1, 10 ** (diff / 20)));
}

// What the loudness gain node is actually set to.
export function clampAppliedNormalization(multiplier: number): number {
  return Math.min(2, Math.max(0.25, multiplier));
}
