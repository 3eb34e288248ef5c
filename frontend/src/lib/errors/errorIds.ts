// Listeners for the ids the server gives each stored batch, so a screen can
// show the user which report belongs to the crash they saw.
export type ErrorIdsListener = (ids: string[]) => void;

const listeners = new Set<ErrorIdsListener>();

export function subscribeErrorIds(listener: ErrorIdsListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function publishErrorIds(ids: string[]) {
  for (const listener of [...listeners]) {
    try {
      listener(ids);
    } catch {
      // one broken listener must not keep the ids from the others
    }
  }
}
