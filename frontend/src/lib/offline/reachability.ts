import { useSyncExternalStore } from 'react';

// Whether the server answered the client's latest API request. The service
// worker marks the replies it answers from its cache with this header, so a
// kept copy counts as "not reached" like a failed request does; any real
// reply counts as reached again. (navigator.onLine says nothing about it: the
// server is the page's own origin, often on the same machine.)
export const offlineCopyHeader = 'x-auralcrate-offline-copy';

let reached = true;
const listeners = new Set<() => void>();
const returnListeners = new Set<() => void>();

function set(value: boolean) {
  if (value === reached) return;
  reached = value;
  listeners.forEach((listener) => listener());
  if (value) returnListeners.forEach((listener) => listener());
}

export function noteReply(response: Response) {
  set(!response.headers.has(offlineCopyHeader));
}

export function noteUnreachable() {
  set(false);
}

// The server answered outside the JSON API (an event stream opened).
export function noteReached() {
  set(true);
}

export function subscribeReachability(listener: () => void): () => void {
  return subscribe(listener);
}

// Told each time the server answers again after it could not be reached.
export function subscribeServerReturn(listener: () => void): () => void {
  returnListeners.add(listener);
  return () => {
    returnListeners.delete(listener);
  };
}

export function serverReached(): boolean {
  return reached;
}

// Resolves once the server answers again; when it already does (another
// request got through meanwhile), a little later, so a caller that asks
// again at once does not spin.
export function serverBack(settleMs = 3000): Promise<void> {
  return new Promise((resolve) => {
    if (reached) {
      setTimeout(resolve, settleMs);
      return;
    }
    const stop = subscribeServerReturn(() => {
      stop();
      resolve();
    });
  });
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useServerReached(): boolean {
  return useSyncExternalStore(subscribe, serverReached, serverReached);
}
