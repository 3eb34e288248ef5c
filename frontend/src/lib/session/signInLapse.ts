import { useSyncExternalStore } from 'react';

// Whether the server refused the signed-in user's latest request with 401:
// the session ended while the page was open (expired, or signed out
// elsewhere). The shell shows the server's text until a later request is
// answered again; each page shows its own failed read as well, so that a
// refused list never reads as an empty one.
let lapse: string | null = null;
const listeners = new Set<() => void>();

function set(value: string | null) {
  if (value === lapse) return;
  lapse = value;
  listeners.forEach((listener) => listener());
}

export function noteUnauthorized(message: string) {
  set(message);
}

export function noteAuthorized() {
  set(null);
}

export function signInLapse(): string | null {
  return lapse;
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useSignInLapse(): string | null {
  return useSyncExternalStore(subscribe, signInLapse, signInLapse);
}
