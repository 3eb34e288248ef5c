import type { SongItem } from '../../lib/types';

// The playback session as the server's hub sends it. Songs come from other
// devices: they are shown as text only.
export interface PlaybackState {
  currentSong?: SongItem | null;
  isPlaying: boolean;
  queue: SongItem[];
  queueIndex: number;
  listenSource?: string;
  shuffle: boolean;
  autoplay: number;
  currentTime: number;
  duration: number;
  volume: number;
  muted: boolean;
}

export interface PlaybackPendingCommand {
  id: number;
  sourceDeviceId: string;
  command: string;
  state?: PlaybackState;
  position?: number;
  volume?: number;
  muted?: boolean;
}

export interface PlaybackDevice {
  id: string;
  name: string;
  lastSeen: number;
}

export interface PlaybackSession {
  userId: string;
  revision: number;
  activeDeviceId?: string;
  sourceDeviceId?: string;
  updatedAt: number;
  state: PlaybackState;
  pendingCommand?: PlaybackPendingCommand;
  devices?: PlaybackDevice[];
}

export type PlaybackCommandWord =
  | 'play'
  | 'pause'
  | 'next'
  | 'previous'
  | 'seek'
  | 'set_volume'
  | 'set_muted'
  | 'transfer'
  | 'sync';

export interface PlaybackCommand {
  command: PlaybackCommandWord;
  state?: PlaybackState;
  position?: number;
  volume?: number;
  muted?: boolean;
  ackCommandId?: number;
}

export function isPlaybackSession(value: unknown): value is PlaybackSession {
  if (!value || typeof value !== 'object') return false;
  const session = value as PlaybackSession;
  return typeof session.revision === 'number' && !!session.state && typeof session.state === 'object';
}
