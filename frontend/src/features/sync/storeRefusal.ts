import { refusalStatus } from '../../lib/api/client';
import { playbackCommandFailedText } from '../../lib/api/playback';

// Why the server did not keep the state this device sent: the state is too
// large (for the hub's budget, or for the route: that answer comes from the
// HTTP layer, before the hub sees the command, and has no text of its own),
// or the playback storage all users share is full. The music plays on here
// either way; only the other devices do not see it.
export type StoreRefusalKind = 'tooLarge' | 'storageFull';

export interface StoreRefusal {
  kind: StoreRefusalKind;
  // The server's own words, when it sent some.
  serverText: string | null;
}

const refusedStoreStatus = 413;
export const storageFullText = "playback state not stored: the server's playback storage is full";

export function readStoreRefusal(error: unknown): StoreRefusal | null {
  if (refusalStatus(error) !== refusedStoreStatus || !(error instanceof Error)) return null;
  const serverText = error.message === playbackCommandFailedText ? null : error.message;
  return { kind: serverText === storageFullText ? 'storageFull' : 'tooLarge', serverText };
}
