import { sendJson } from './client';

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
    'Failed to update playback session',
  );
}
