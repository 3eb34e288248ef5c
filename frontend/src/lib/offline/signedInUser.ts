import type { User } from '../types';

// The user of the last sign-in check the server answered, so that a reload
// while the server cannot be reached (offline, or the server stopped) opens
// as that user with the replies the service worker kept, instead of the
// sign-in page. It holds the public user record only (id, name, administrator
// flag, creation time), never a password or the session id; the session
// cookie stays the browser's. It stays safe because it follows the server:
// every answered check overwrites it (a signed-out answer removes it), and
// sign-out removes it together with every kept API reply before the sign-in
// page shows, so the next person at the browser finds neither.
export const signedInUserKey = 'auralcrate-signed-in-user';

function isUser(value: unknown): value is User {
  if (!value || typeof value !== 'object') return false;
  const user = value as Record<string, unknown>;
  return typeof user.id === 'string' && typeof user.username === 'string' && typeof user.isAdmin === 'boolean';
}

export function loadSignedInUser(): User | null {
  try {
    const stored = localStorage.getItem(signedInUserKey);
    if (!stored) return null;
    const value: unknown = JSON.parse(stored);
    return isUser(value) ? value : null;
  } catch {
    return null;
  }
}

export function saveSignedInUser(user: User | null) {
  try {
    if (user) localStorage.setItem(signedInUserKey, JSON.stringify(user));
    else localStorage.removeItem(signedInUserKey);
  } catch {
    // storage can be unavailable (private mode): only the offline start is lost
  }
}
