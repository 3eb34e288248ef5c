// Each page load is a device of its own: the id is never stored.
export function createDeviceId(): string {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const digits = Math.random().toString(36).slice(2, 12);
  return `dev-${digits}-${Date.now().toString(36)}`;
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
