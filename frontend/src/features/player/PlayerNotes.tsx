import clsx from 'clsx';
import { audioWaitText } from './audioFailure';

export const storeRefusalText = 'Your other devices do not see what plays here';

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
  storeRefusal: string | null;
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
          {storeRefusalText} (server: {storeRefusal})
        </div>
      )}
    </>
  );
}
