// Where "Sign in again" was pressed, for the sign-in page to lead back to.
// Kept for the page's tab only (session storage), and only for the same user:
// someone else signing in starts at home, not on the last user's playlist.
const key = 'auralcrate-return-path';

export function rememberReturnPath(userId: string, path: string) {
  try {
    sessionStorage.setItem(key, JSON.stringify({ userId, path }));
  } catch {
    // Without storage the sign-in leads home.
  }
}

// The remembered place when it belongs to this user; forgotten either way.
export function takeReturnPath(userId: string): string | null {
  try {
    const text = sessionStorage.getItem(key);
    sessionStorage.removeItem(key);
    if (!text) return null;
    const value: unknown = JSON.parse(text);
    if (!value || typeof value !== 'object') return null;
    const { userId: owner, path } = value as { userId?: unknown; path?: unknown };
    if (owner !== userId || typeof path !== 'string' || !path.startsWith('/') || path.startsWith('//')) return null;
    if (path === '/login') return null;
    return path;
  } catch {
    return null;
  }
}
