import { createDeviceId, loadDeviceId, saveDeviceId } from './deviceIdentity';

// A duplicated tab starts with a copy of its origin's session storage, so
// with the same device id: two tabs would then answer as one device. A tab
// whose id came from storage asks the other tabs of the browser whether one
// of them holds it; the one that does answers, and the newcomer takes a new
// id. A reload finds nobody (its old page is gone) and keeps its id. An
// answer later than the wait (a busy machine) still changes the id.
export const duplicateCheckMs = 250;
const channelName = 'auralcrate-device-ids';

interface DeviceMessage {
  type: 'hello' | 'taken';
  id: string;
}

function isDeviceMessage(value: unknown): value is DeviceMessage {
  const message = value as DeviceMessage | null;
  return !!message && (message.type === 'hello' || message.type === 'taken') && typeof message.id === 'string';
}

export interface TabDevice {
  current: () => string;
  // Resolves once the id is settled (at once for a new id).
  ready: Promise<void>;
  onChange: (listener: (id: string) => void) => () => void;
}

export function startTabDevice(
  { channelFactory = defaultChannel, checkMs = duplicateCheckMs }: { channelFactory?: () => BroadcastChannel | null; checkMs?: number } = {},
): TabDevice {
  const loaded = loadDeviceId();
  let id = loaded.id;
  // Once an answer came, the id is this tab's own for good.
  let answered = false;
  const listeners = new Set<(next: string) => void>();
  let settle: () => void = () => {};
  const ready = new Promise<void>((resolve) => {
    settle = resolve;
  });
  const channel = channelFactory();
  if (channel) {
    channel.onmessage = (event: MessageEvent<unknown>) => {
      if (!isDeviceMessage(event.data) || event.data.id !== id) return;
      if (event.data.type === 'hello') {
        channel.postMessage({ type: 'taken', id } satisfies DeviceMessage);
      } else if (loaded.stored && !answered) {
        answered = true;
        id = createDeviceId();
        saveDeviceId(id);
        listeners.forEach((listener) => listener(id));
        settle();
      }
    };
  }
  if (loaded.stored && channel) {
    channel.postMessage({ type: 'hello', id } satisfies DeviceMessage);
    setTimeout(settle, checkMs);
  } else {
    settle();
  }
  return {
    current: () => id,
    ready,
    onChange: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

function defaultChannel(): BroadcastChannel | null {
  if (typeof BroadcastChannel === 'undefined') return null;
  try {
    const channel = new BroadcastChannel(channelName);
    // Node's channel (the unit tests) would keep the process alive.
    (channel as BroadcastChannel & { unref?: () => void }).unref?.();
    return channel;
  } catch {
    return null;
  }
}
