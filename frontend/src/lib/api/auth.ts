import type { AuthStatus, User } from '../types';
import { apiFetch, authFetch, jsonHeaders } from './client';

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

// The signed-in user, or null for any failure: a failed look-up counts as signed out.
export async function fetchCurrentUser(): Promise<User | null> {
  try {
    const response = await fetch('/api/auth/me');
    if (response.status < 200 || response.status > 299) return null;
    const value = (await response.json()) as { user?: User | null };
    return value.user ?? null;
  } catch {
    return null;
  }
}

export function fetchAuthStatus(): Promise<AuthStatus> {
  return apiFetch<AuthStatus>('/api/auth/status');
}

export function fetchServerInfo(): Promise<{ version: string }> {
  return apiFetch<{ version: string }>('/api/info');
}
