import type { PlaybackSession, PlaybackState } from './sessionTypes';

export const connectionLostAfterSeconds = 20;

export function stateSignature(state: PlaybackState): string {
  return [
    state.currentSong?.id ?? '',
    state.isPlaying ? '1' : '0',
    state.queue.map((song) => song?.id ?? '').join(','),
    String(state.queueIndex),
    state.listenSource ?? '',
    state.shuffle ? '1' : '0',
    String(state.autoplay),
    String(Math.floor(state.currentTime)),
    String(Math.round(state.duration * 10)),
    String(Math.round(state.volume * 1000)),
    state.muted ? '1' : '0',
  ].join('|');
}

export function isActiveDevice(session: PlaybackSession | null, deviceId: string): boolean {
  const active = session?.activeDeviceId;
  return !active || active === deviceId;
}

export function activeDeviceName(session: PlaybackSession | null, deviceId: string): string | null {
  const active = session?.activeDeviceId;
  if (!active) return null;
  const named = session?.devices?.find((device) => device.id === active)?.name;
  if (named) return named;
  return active === deviceId ? 'this device' : 'another device';
}

export function isConnectionLost(session: PlaybackSession, nowMs: number): boolean {
  return session.state.isPlaying && nowMs / 1000 - session.updatedAt > connectionLostAfterSeconds;
}

// Where the active device is now, as far as this device can tell.
export function estimateRemoteTime(session: PlaybackSession, nowMs: number): number {
  const { currentTime, duration, isPlaying } = session.state;
  let time = Number.isFinite(currentTime) && currentTime >= 0 ? currentTime : 0;
  if (isPlaying && !isConnectionLost(session, nowMs) && duration > 0) {
    time = Math.min(duration, time + Math.max(0, nowMs / 1000 - session.updatedAt));
  }
  return time;
}

export function deviceLabel(session: PlaybackSession | null, deviceId: string, connectionLost: boolean): string | null {
  const active = session?.activeDeviceId;
  if (!active) return null;
  const label = active === deviceId ? 'Playing on this device' : `Playing on ${activeDeviceName(session, deviceId)}`;
  return connectionLost ? `${label} (connection lost)` : label;
}

export function sameQueue(a: { id: string }[], b: ({ id: string } | null)[]): boolean {
  return a.length === b.length && a.every((song, i) => song?.id === b[i]?.id);
}

// A snapshot of the role's release as the hub sends it (the active device
// left or went silent): nobody made it, nothing waits, and either nobody holds
// the role or this device took it straight back by its next request.
export function isReleaseOf(session: PlaybackSession, deviceId: string): boolean {
  if (session.revision <= 0 || session.sourceDeviceId || session.pendingCommand) return false;
  return !session.activeDeviceId || session.activeDeviceId === deviceId;
}
