import { afterEach, describe, expect, it } from 'vitest';
import { deviceIdKey, loadDeviceId } from '../../src/features/sync/deviceIdentity';
import { startTabDevice } from '../../src/features/sync/tabDevice';

// The browser's lock manager as far as a tab uses it: a held name is granted
// to a waiter only once released; a waiter's signal ends its wait.
class FakeLocks {
  held = new Set<string>();
  waiting = new Map<string, Array<() => void>>();
  request(name: string, options: LockOptions, callback: () => Promise<void>): Promise<void> {
    return new Promise((resolve, reject) => {
      const grant = () => {
        this.held.add(name);
        void callback().then(resolve);
      };
      if (!this.held.has(name)) return grant();
      const queue = this.waiting.get(name) ?? [];
      queue.push(grant);
      this.waiting.set(name, queue);
      options.signal?.addEventListener('abort', () => {
        this.waiting.set(name, (this.waiting.get(name) ?? []).filter((entry) => entry !== grant));
        reject(new DOMException('aborted', 'AbortError'));
      });
    });
  }
  // The page holding the name is gone.
  release(name: string) {
    this.held.delete(name);
    this.waiting.get(name)?.shift()?.();
  }
}

const lockOf = (id: string) => `auralcrate-device-${id}`;

afterEach(() => sessionStorage.clear());

describe('the device id of a tab', () => {
  it.each([
    ['missing', null, false],
    ['kept from an earlier page of the tab', 'tab-1', true],
    ['not an id', 'x y<z>', false],
  ])('when %s', (_, kept, reused) => {
    if (kept !== null) sessionStorage.setItem(deviceIdKey, kept);
    const { id, stored } = loadDeviceId();
    expect(stored).toBe(reused);
    if (reused) expect(id).toBe(kept);
    else expect(id).not.toBe(kept);
    expect(sessionStorage.getItem(deviceIdKey)).toBe(id);
  });

  it('survives a reload, also when the old page lets its lock go a moment later', async () => {
    const locks = new FakeLocks();
    locks.held.add(lockOf('tab-1'));
    sessionStorage.setItem(deviceIdKey, 'tab-1');
    const tab = startTabDevice({ locks, checkMs: 1000 });
    setTimeout(() => locks.release(lockOf('tab-1')), 20);
    await tab.ready;
    expect(tab.current()).toBe('tab-1');
    expect(locks.held.has(lockOf('tab-1'))).toBe(true);
  });

  it('changes in a copied tab while the tab it was copied from keeps it', async () => {
    const locks = new FakeLocks();
    const original = startTabDevice({ locks });
    await original.ready;
    // The copy starts with the original's session storage, so with its id.
    const copy = startTabDevice({ locks, checkMs: 30 });
    expect(copy.current()).toBe(original.current());
    await copy.ready;
    expect(copy.current()).not.toBe(original.current());
    expect(sessionStorage.getItem(deviceIdKey)).toBe(copy.current());
    expect([...locks.held].sort()).toEqual([lockOf(original.current()), lockOf(copy.current())].sort());
  });

  it('keeps the stored id where the browser has no locks', async () => {
    sessionStorage.setItem(deviceIdKey, 'tab-1');
    const tab = startTabDevice({ locks: null });
    await tab.ready;
    expect(tab.current()).toBe('tab-1');
  });
});
