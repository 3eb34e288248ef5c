import type { AuthStatus, User } from '../types';
import { apiFetch, authFetch, jsonHeaders, observedFetch } from './client';

// Written by an older client; removed on sign-out so nothing of the last user stays.
const lastRefreshKey = 'auth:lastRefreshAt';

function credentials(username: string, password: string): RequestInit {
  return { method: 'POST', headers: jsonHeaders, body: JSON.stringify({ username, password }) };
}

export function postLogin(username: string, password: string): Promise<User> {
  return authFetch<User>('/api/auth/login', credentials(username, password), 'Login failed');
}

export function postRegister(username: string, password: string): Promise<User> {
  return authFetch<User>('/api/auth/register', credentials(username, password), 'Registration failed');
}

// Rejects when the server refused or could not be reached: the session
// cookie is then still valid, so the caller must not show the user as signed out.
export async function postLogout(): Promise<void> {
  try {
    await apiFetch('/api/auth/logout', { method: 'POST' });
  } finally {
    try {
      localStorage.removeItem(lastRefreshKey);
    } catch {
      // storage can be unavailable (private mode); nothing to remove then
    }
  }
}

export interface SignInCheck {
  user: User | null;
  // False when no reply came (the server could not be reached).
  answered: boolean;
}

// The sign-in check with whether the server answered it; a reply outside
// 200-299 or an unreadable one counts as signed out.
export async function checkSignIn(): Promise<SignInCheck> {
  let response: Response;
  try {
    response = await observedFetch('/api/auth/me');
  } catch {
    return { user: null, answered: false };
  }
  if (response.status < 200 || response.status > 299) return { user: null, answered: true };
  try {
    const value = (await response.json()) as { user?: User | null };
    return { user: value.user ?? null, answered: true };
  } catch {
    return { user: null, answered: true };
  }
}

// The signed-in user, or null for any failure: a failed look-up counts as signed out.
export async function fetchCurrentUser(): Promise<User | null> {
  return (await checkSignIn()).user;
}

export function fetchAuthStatus(): Promise<AuthStatus> {
  return apiFetch<AuthStatus>('/api/auth/status');
}

export function fetchServerInfo(): Promise<{ version: string }> {
  return apiFetch<{ version: string }>('/api/info');
}
