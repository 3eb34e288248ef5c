// The one place that calls fetch for the JSON API. Requests are same-origin,
// so the browser sends the "session" cookie by itself; the client holds no token.
import { noteReply, noteUnreachable, offlineCopyHeader } from '../offline/reachability';
import { noteAuthorized, noteUnauthorized } from '../session/signInLapse';

export const jsonHeaders: Record<string, string> = { 'Content-Type': 'application/json' };

function parseJson(text: string): unknown {
  if (text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function errorText(value: unknown): string | undefined {
  if (value && typeof value === 'object' && typeof (value as { error?: unknown }).error === 'string') {
    return (value as { error: string }).error;
  }
  return undefined;
}

// fetch, noting whether the server answered (for the offline note).
export async function observedFetch(url: string, init?: RequestInit): Promise<Response> {
  let response: Response;
  try {
    response = await fetch(url, init);
  } catch (error) {
    if (!(error instanceof DOMException && error.name === 'AbortError')) noteUnreachable();
    throw error;
  }
  noteReply(response);
  return response;
}

const unauthorizedStatus = 401;
const notFoundStatus = 404;

// The status of each refused request, kept beside its error (which stays an
// ordinary error whose message is the text to show): a missing thing (404)
// reads differently from a refusal.
const refusedStatus = new WeakMap<Error, number>();

export function isNotFound(error: unknown): boolean {
  return error instanceof Error && refusedStatus.get(error) === notFoundStatus;
}

export function isUnauthorized(error: unknown): boolean {
  return error instanceof Error && refusedStatus.get(error) === unauthorizedStatus;
}

// The status the server refused a request with; undefined for a request it
// never answered (or an error of another kind).
export function refusalStatus(error: unknown): number | undefined {
  return error instanceof Error ? refusedStatus.get(error) : undefined;
}

// Resolves to the parsed reply (an empty object for an empty body). A status
// outside 200-299 rejects with the reply's "error" text, else the fallback
// message, else "<url>: <status>".
export async function apiFetch<T = unknown>(url: string, init?: RequestInit, fallbackMessage?: string): Promise<T> {
  const response = await observedFetch(url, init);
  const text = await response.text();
  const value = parseJson(text);
  if (response.status < 200 || response.status > 299) {
    const message = errorText(value) ?? fallbackMessage ?? `${url}: ${response.status}`;
    if (response.status === unauthorizedStatus) noteUnauthorized(message);
    const error = new Error(message);
    refusedStatus.set(error, response.status);
    throw error;
  }
  // A kept copy says nothing about the session.
  if (!response.headers.has(offlineCopyHeader)) noteAuthorized();
  return (value === undefined ? {} : value) as T;
}

// Sign-in and registration: the reply's "error" text or the fallback message.
export async function authFetch<T = unknown>(url: string, init: RequestInit, fallbackMessage: string): Promise<T> {
  const response = await observedFetch(url, init);
  if (response.status < 200 || response.status > 299) {
    let value: unknown = {};
    try {
      value = await response.json();
    } catch {
      value = {};
    }
    throw new Error(errorText(value) ?? fallbackMessage);
  }
  return (await response.json()) as T;
}

export function apiGet<T = unknown>(url: string): Promise<T> {
  return apiFetch<T>(url);
}

export function apiPut<T = unknown>(url: string, body: unknown): Promise<T> {
  return apiFetch<T>(url, { method: 'PUT', headers: jsonHeaders, body: JSON.stringify(body) });
}

export function apiPost<T = unknown>(url: string, body?: unknown, signal?: AbortSignal): Promise<T> {
  const init: RequestInit = { method: 'POST', signal };
  if (body !== undefined) {
    init.headers = jsonHeaders;
    init.body = JSON.stringify(body);
  }
  return apiFetch<T>(url, init);
}

// The JSON request of an operation with its own fallback text.
export function sendJson<T = unknown>(method: string, url: string, body: unknown, fallbackMessage: string) {
  return apiFetch<T>(url, { method, headers: jsonHeaders, body: JSON.stringify(body) }, fallbackMessage);
}

// A path parameter: always encoded, so an id holding "/" or "?" cannot reach
// another route. "", "." and ".." cannot be sent as a segment at all (URL
// parsing folds them into the path), so they are refused before any request.
export function seg(value: string): string {
  if (value === '' || value === '.' || value === '..') throw new Error(`invalid path parameter "${value}"`);
  return encodeURIComponent(value);
}
