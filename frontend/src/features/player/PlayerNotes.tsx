import clsx from 'clsx';
import type { StoreRefusal } from '../sync/storeRefusal';
import { audioWaitText } from './audioFailure';

export const storeRefusalText = 'your other devices do not see what plays here';
const refusalReasons: Record<StoreRefusal['kind'], string> = {
  tooLarge: 'This queue is too large for the server to keep',
  storageFull: "The server's playback storage is full",
};

// Why the other devices do not see what plays here, with the server's own
// words when it sent some.
export function storeRefusalNote(refusal: StoreRefusal): string {
  const note = `${refusalReasons[refusal.kind]}: ${storeRefusalText}`;
  return refusal.serverText ? `${note} (server: ${refusal.serverText})` : note;
}

// The lines under the song where the listener looks: why its audio could not
// be loaded, that the player waits for the server, and that the server did
// not keep this device's playback (the state is still played here).
export function PlayerNotes({
  failure,
  waiting,
  storeRefusal,
  className = 'text-xs leading-tight',
}: {
  failure: string | null;
  waiting: boolean;
  storeRefusal: StoreRefusal | null;
  className?: string;
}) {
  return (
    <>
      {failure && (
        <div role="alert" className={clsx('break-words text-red-400', className)} data-testid="audio-failure">
          {failure}
        </div>
      )}
      {!failure && waiting && (
        <div role="status" className={clsx('break-words text-amber-300', className)} data-testid="audio-waiting">
          {audioWaitText}
        </div>
      )}
      {storeRefusal && (
        <div role="alert" className={clsx('break-words text-amber-300', className)} data-testid="store-refusal">
          {storeRefusalNote(storeRefusal)}
        </div>
      )}
    </>
  );
}
