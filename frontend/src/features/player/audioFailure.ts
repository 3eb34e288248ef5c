import { observedFetch } from '../../lib/api/client';
import { noteUnreachable } from '../../lib/offline/reachability';
import { noteUnauthorized } from '../../lib/session/signInLapse';
import { AutoplayMode } from './playerStorage';

export const audioFailureText = "This song's audio could not be loaded";
export const audioWaitText = 'Waiting for the server to go on';
// How long the question "why did the audio fail?" may go unanswered: a
// stalled link answers nothing at all, which is the server not reached.
export const audioProbeTimeoutMs = 8000;
// How often a player that waits for the server asks again.
export const audioRetryMs = 3000;
// Songs tried in a row that all failed, after which the player stops: a
// missing music disk must not walk through the library (autoplay keeps
// making the queue longer, so its length is no bound).
export const maxFailuresInRow = 5;

// A song whose transfer breaks again and again while the server answers the
// probe (an unreadable spot of the stored file, a proxy that cuts the
// stream) is no network that comes and goes: after this many breaks, each
// no further into the song than the one before, it counts as failed.
export const maxBrokenTransfers = 3;
// How much further than any break before a transfer must have got for its
// break to count as a link's, the count starting again.
export const breakProgressSeconds = 10;

// The element says only that its source failed; one byte asked of the same
// address says whether the server answered and how.
export type AudioProbe = { status: number; body: string } | { unreachable: true };

// What a failed source means for the player:
// - gone: the server says the audio is not there (404), or another final
//   refusal; the song failed, the player goes on after a pause;
// - undecodable: the server sends it, the browser cannot play it; failed too;
// - signedOut: the sign-in ended; the banner says so, the player stops;
// - unreachable: the server could not be reached or is busy, or the link
//   broke mid-song; nothing failed, the player waits and goes on.
export type AudioFailureKind = 'gone' | 'undecodable' | 'signedOut' | 'unreachable';

const mediaErrNetwork = 2;
const mediaErrAborted = 1;

export function classifyAudioFailure(probe: AudioProbe, mediaErrorCode: number | undefined): AudioFailureKind {
  if ('unreachable' in probe) return 'unreachable';
  const { status } = probe;
  if (status === 401) return 'signedOut';
  if (status >= 200 && status <= 299) {
    // The server sends the file: a broken transfer is the link's, any other
    // error the file's.
    return mediaErrorCode === mediaErrNetwork || mediaErrorCode === mediaErrAborted ? 'unreachable' : 'undecodable';
  }
  if (status >= 500 || status === 408 || status === 429) return 'unreachable';
  return 'gone';
}

// The breaks of one song's transfers so far: how many came in a row without
// getting further, and the furthest position one of them reached.
export interface TransferBreaks {
  count: number;
  furthest: number;
}

// Whether the probe answered, so that a broken transfer is not the server
// being out of reach.
export function brokeWhileAnswered(probe: AudioProbe, mediaErrorCode: number | undefined): boolean {
  return classifyAudioFailure(probe, mediaErrorCode) === 'unreachable' && 'status' in probe && probe.status >= 200 && probe.status <= 299;
}

// The count after a break at `position` (seconds into the song).
export function countBreak(before: TransferBreaks | null, position: number): TransferBreaks {
  if (!before || position > before.furthest + breakProgressSeconds) return { count: 1, furthest: position };
  return { count: before.count + 1, furthest: Math.max(before.furthest, position) };
}

// Whether, after this many songs in a row could not be loaded, the player
// goes on: never past maxFailuresInRow, nor round the whole of a looped
// queue, nor in repeat-song mode (the same song would fail again).
export function goesOnAfterFailures(failures: number, queueEntries: number, mode: AutoplayMode): boolean {
  if (mode === AutoplayMode.RepeatSong) return false;
  const limit = mode === AutoplayMode.Enabled && queueEntries > 0 ? Math.min(maxFailuresInRow, queueEntries) : maxFailuresInRow;
  return failures < limit;
}

// The audio route answers its refusals in plain text ("song not found"), the
// sign-in check in JSON ({"error": "unauthorized"}).
export function failureReason(body: string): string {
  const text = body.trim();
  try {
    const value: unknown = JSON.parse(text);
    if (value && typeof value === 'object' && typeof (value as { error?: unknown }).error === 'string') {
      return (value as { error: string }).error;
    }
    return '';
  } catch {
    return text.length <= 120 && !text.includes('<') ? text : '';
  }
}

export const brokenTransferText = `${audioFailureText}: its transfer keeps breaking off`;

export function failureText(probe: AudioProbe, kind: AudioFailureKind): string {
  if (kind === 'signedOut') return `${audioFailureText}: your sign-in has ended`;
  if ('unreachable' in probe || kind === 'undecodable') return audioFailureText;
  const reason = failureReason(probe.body);
  return reason ? `${audioFailureText}: ${reason}` : `${audioFailureText} (${probe.status})`;
}

export async function probeAudio(source: string, timeoutMs = audioProbeTimeoutMs): Promise<AudioProbe> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  try {
    const response = await observedFetch(source, { headers: { Range: 'bytes=0-0' }, signal: controller.signal });
    const body = response.ok ? '' : await response.text().catch(() => '');
    if (response.status === 401) noteUnauthorized(failureReason(body) || 'unauthorized');
    return { status: response.status, body };
  } catch {
    if (timedOut) noteUnreachable();
    return { unreachable: true };
  } finally {
    clearTimeout(timer);
  }
}
