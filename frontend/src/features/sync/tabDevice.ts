import { createDeviceId, loadDeviceId, saveDeviceId } from './deviceIdentity';

// A duplicated tab starts with a copy of its origin's session storage, so
// with the same device id: two tabs would then answer as one device. Each tab
// holds a browser lock named after its id for as long as its page lives. A
// tab whose id came from storage waits for that lock: a reload gets it as
// soon as its old page is gone and keeps the id; a copy does not get it (the
// tab it was copied from holds it) and takes a new id. The browser grants
// locks itself, so a busy original tab cannot make the copy miss the fact.
export const duplicateCheckMs = 1000;
const lockPrefix = 'auralcrate-device-';

export interface TabDevice {
  current: () => string;
  // Resolves once the id is settled (at once for a new id).
  ready: Promise<void>;
}

type Locks = Pick<LockManager, 'request'>;

function defaultLocks(): Locks | null {
  return typeof navigator !== 'undefined' && navigator.locks ? navigator.locks : null;
}

// Asks for the id's lock and keeps it for the page's life; resolves true
// once it is held, false when another page held it for the whole wait.
function holdLock(locks: Locks, id: string, waitMs: number | null): Promise<boolean> {
  return new Promise((resolve) => {
    const options: LockOptions = {};
    let timer: ReturnType<typeof setTimeout> | null = null;
    if (waitMs !== null) {
      const controller = new AbortController();
      timer = setTimeout(() => controller.abort(), waitMs);
      options.signal = controller.signal;
    }
    locks
      .request(lockPrefix + id, options, () => {
        if (timer !== null) clearTimeout(timer);
        resolve(true);
        return new Promise<void>(() => {});
      })
      .catch(() => resolve(false));
  });
}

export function startTabDevice({ locks = defaultLocks(), checkMs = duplicateCheckMs }: { locks?: Locks | null; checkMs?: number } = {}): TabDevice {
  const loaded = loadDeviceId();
  let id = loaded.id;
  // Without locks (an old browser) a copied tab keeps the copied id.
  if (!locks) return { current: () => id, ready: Promise.resolve() };
  if (!loaded.stored) {
    void holdLock(locks, id, null);
    return { current: () => id, ready: Promise.resolve() };
  }
  const ready = holdLock(locks, id, checkMs).then((held) => {
    if (held) return;
    id = createDeviceId();
    saveDeviceId(id);
    void holdLock(locks, id, null);
  });
  return { current: () => id, ready };
}
