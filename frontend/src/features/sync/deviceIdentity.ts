// A device is a browser tab: its id lives in the tab's session storage, so a
// reload is the same device (and keeps the playing role), while another tab
// is another device.
export const deviceIdKey = 'auralcrate-device-id';
const storedIdPattern = /^[A-Za-z0-9-]{1,100}$/;

export function createDeviceId(): string {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const digits = Math.random().toString(36).slice(2, 12);
  return `dev-${digits}-${Date.now().toString(36)}`;
}

function tabStorage(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function saveDeviceId(id: string, storage: Storage | null = tabStorage()) {
  try {
    storage?.setItem(deviceIdKey, id);
  } catch {
    // without storage every load is a new device, as before
  }
}

// The tab's id, made (and kept) when the tab has none; stored tells whether
// it came from an earlier page of this tab (or of the tab it was copied from).
export function loadDeviceId(storage: Storage | null = tabStorage()): { id: string; stored: boolean } {
  let kept: string | null = null;
  try {
    kept = storage?.getItem(deviceIdKey) ?? null;
  } catch {
    kept = null;
  }
  if (kept && storedIdPattern.test(kept)) return { id: kept, stored: true };
  const id = createDeviceId();
  saveDeviceId(id, storage);
  return { id, stored: false };
}

const mobileAgents = /Mobi|Android|iPhone|iPad|iPod/i;

export function detectDeviceName(
  nav: { userAgent: string; userAgentData?: { mobile?: boolean } } = navigator as Navigator & {
    userAgentData?: { mobile?: boolean };
  },
): 'Mobile' | 'Desktop' {
  if (nav.userAgentData?.mobile) return 'Mobile';
  return mobileAgents.test(nav.userAgent) ? 'Mobile' : 'Desktop';
}
