import { apiFetch, sendJson } from './client';

// The message of a refused command whose reply says nothing of its own.
export const playbackCommandFailedText = 'Failed to update playback session';

export function sendPlaybackCommand<T = unknown>(
  deviceId: string,
  deviceName: string,
  revision: number,
  command: Record<string, unknown>,
): Promise<T> {
  return sendJson(
    'POST',
    '/api/playback/commands',
    { ...command, deviceId, deviceName, revision },
    playbackCommandFailedText,
  );
}

// The session as the hub has it; also how a dropped stream learns why it
// dropped (an event stream tells nothing of its status).
export function fetchPlaybackSession<T = unknown>(signal?: AbortSignal): Promise<T> {
  return apiFetch('/api/playback/session', { signal }, 'Failed to read playback session');
}
