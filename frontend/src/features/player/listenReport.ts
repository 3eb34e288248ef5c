import type { RecordListenRequest } from '../../lib/types';

export interface ListenTracker {
  songId: string;
  maxTime: number;
  duration: number;
  ended: boolean;
  sent: boolean;
}

export type ListenReason = 'ended' | 'switch' | 'skip';

export function newTracker(songId: string): ListenTracker {
  return { songId, maxTime: 0, duration: 0, ended: false, sent: false };
}

// The body of POST /api/listen for a tracker, or null when nothing is to be
// sent (no time listened, unless the song ended).
export function buildListenBody(
  tracker: ListenTracker,
  reason: ListenReason,
  source: string | null | undefined,
  listeningMode: string,
): RecordListenRequest | null {
  const durationMs = Math.round(tracker.duration * 1000);
  const listenMs = Math.round(tracker.maxTime * 1000);
  if (listenMs === 0 && reason !== 'ended') return null;
  const threshold = durationMs > 0 ? Math.min(30000, durationMs * 0.5) : null;
  const skipped = reason !== 'ended' && threshold !== null && listenMs > 0 && listenMs < threshold;
  const body: RecordListenRequest = { songId: tracker.songId };
  if (durationMs > 0) body.durationMs = durationMs;
  if (listenMs > 0) body.listenMs = listenMs;
  if (skipped) {
    body.skipped = true;
    body.skipMs = listenMs;
  }
  body.source = source || 'player';
  body.listeningMode = listeningMode;
  return body;
}
