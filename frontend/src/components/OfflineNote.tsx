import { useServerReached } from '../lib/offline/reachability';

export const offlineNoteText =
  'Offline: the server cannot be reached. Screens show what this device kept from earlier visits; what it did not keep is missing until the server is back.';

// A plain line above the page while the server cannot be reached, so that an
// empty list reads as "not kept here" rather than "nothing there".
export function OfflineNote() {
  const reached = useServerReached();
  if (reached) return null;
  return (
    <p role="status" className="border-b border-amber-900/60 bg-amber-950/60 px-4 py-2 text-xs text-amber-200">
      {offlineNoteText}
    </p>
  );
}
