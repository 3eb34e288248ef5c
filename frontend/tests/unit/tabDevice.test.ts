import { afterEach, describe, expect, it } from 'vitest';
import { deviceIdKey, loadDeviceId } from '../../src/features/sync/deviceIdentity';
import { startTabDevice } from '../../src/features/sync/tabDevice';

// Each test has a channel name of its own, so tabs of other tests never answer.
let counter = 0;
const opened: BroadcastChannel[] = [];
function channelFactory(name: string) {
  return () => {
    const channel = new BroadcastChannel(name);
    opened.push(channel);
    return channel;
  };
}

afterEach(() => {
  opened.splice(0).forEach((channel) => channel.close());
  sessionStorage.clear();
});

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

  it('survives a reload: no other tab holds it', async () => {
    sessionStorage.setItem(deviceIdKey, 'tab-1');
    const tab = startTabDevice({ channelFactory: channelFactory(`reload-${counter++}`), checkMs: 30 });
    await tab.ready;
    expect(tab.current()).toBe('tab-1');
  });

  it('changes in a copied tab while the tab it was copied from keeps it', async () => {
    const name = `copy-${counter++}`;
    const original = startTabDevice({ channelFactory: channelFactory(name), checkMs: 30 });
    await original.ready;
    const changes: string[] = [];
    // The copy starts with the original's session storage, so with its id.
    const copy = startTabDevice({ channelFactory: channelFactory(name), checkMs: 2000 });
    copy.onChange((id) => changes.push(id));
    await copy.ready;
    expect(original.current()).not.toBe(copy.current());
    expect(changes).toEqual([copy.current()]);
    expect(sessionStorage.getItem(deviceIdKey)).toBe(copy.current());
  });

  it('changes in a copied tab also when the answer comes after the wait', async () => {
    const name = `late-${counter++}`;
    // The original tab is busy: its answer leaves 50 ms late.
    const slowChannel = () => {
      const channel = channelFactory(name)();
      const post = channel.postMessage.bind(channel);
      channel.postMessage = (message: unknown) => void setTimeout(() => post(message), 50);
      return channel;
    };
    const original = startTabDevice({ channelFactory: slowChannel, checkMs: 0 });
    await original.ready;
    const copy = startTabDevice({ channelFactory: channelFactory(name), checkMs: 0 });
    const idBefore = copy.current();
    const change = new Promise<string>((resolve) => copy.onChange(resolve));
    await copy.ready;
    expect(copy.current()).toBe(idBefore);
    const changed = await change;
    expect(changed).not.toBe(original.current());
    expect(copy.current()).toBe(changed);
  });
});
