// The client's service worker: the page shell and static files stay usable
// offline, API reads fall back to their last good reply, and audio, ranges
// and event streams never touch a cache (a cached partial or endless reply
// would break playback). Kept unbundled at the root so its scope is "/" and
// the browser finds the same URL after every build.

const version = 'v2';
export const precacheName = `auralcrate-precache-${version}`;
export const runtimeCacheName = `auralcrate-runtime-${version}`;
const shellFiles = ['/', '/index.html', '/manifest.webmanifest'];
// Every file of the build (scripts of pages not visited yet, styles, icons),
// written in by the build: offline, a page whose script was never fetched
// would otherwise fail to load. The list also makes this file change with
// every build, which is what makes the browser install the new worker.
export const buildFiles = /* build files */ [];
const eventStreams = ['/api/admin/process-status', '/api/playback/stream'];
const mediaExtension = /\.(mp3|m4a|aac|ogg|opus|wav|flac|mp4|webm)$/i;

// The server matches paths without regard to case or trailing slashes, so the
// route tests here do the same.
function routePath(url) {
  return url.pathname.toLowerCase().replace(/\/+$/, '');
}

export function isRangeRequest(request) {
  return request.headers.has('range');
}

export function isMediaRequest(request, url = new URL(request.url)) {
  if (isRangeRequest(request)) return true;
  if (request.destination === 'audio' || request.destination === 'video') return true;
  if (routePath(url).startsWith('/api/stream/')) return true;
  const accept = (request.headers.get('accept') || '').toLowerCase();
  if (accept.includes('audio/') || accept.includes('video/')) return true;
  return mediaExtension.test(url.pathname);
}

// The development server's sources change on every edit: cached, the page
// would keep running old code.
const devServerPrefixes = ['/@react-refresh', '/@vite/', '/@id/', '/@fs/', '/src/', '/node_modules/'];

function isDevServerPath(url) {
  const path = url.pathname;
  return (
    devServerPrefixes.some((prefix) => path.startsWith(prefix)) ||
    path.includes('sockjs') ||
    path.includes('hot-update')
  );
}

// Sign-in replies name the user: kept, they would show a signed-out browser
// (or the next person at it) as still signed in.
function isAuthPath(url) {
  const path = routePath(url);
  return path === '/api/auth' || path.startsWith('/api/auth/');
}

export function mayBeCached(request, response, origin) {
  const url = new URL(request.url);
  if (url.origin !== origin || request.method !== 'GET') return false;
  if (isMediaRequest(request, url) || isDevServerPath(url) || isAuthPath(url)) return false;
  return Boolean(response) && response.ok && response.status === 200;
}

// A kept API reply tells the page it is one (the page then says that it is
// offline; it cannot tell a kept copy from a fresh reply otherwise).
export const offlineCopyHeader = 'x-auralcrate-offline-copy';

function markedAsKept(response) {
  const headers = new Headers(response.headers);
  headers.set(offlineCopyHeader, '1');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

// The fetch handling with its surroundings passed in, so that it can be
// exercised outside a worker. Answers null for requests it leaves alone.
export function createResponder({ caches, fetch, origin }) {
  // Raised when a sign-out starts and again when it is answered: a reply to a
  // request made before then belongs to the user who left and is not kept,
  // even when it arrives after the page has emptied the runtime cache.
  let signOutGeneration = 0;

  async function store(request, response, generation) {
    if (!mayBeCached(request, response, origin) || generation !== signOutGeneration) return;
    try {
      const cache = await caches.open(runtimeCacheName);
      if (generation !== signOutGeneration) return;
      await cache.put(request, response.clone());
    } catch {
      // a full or unavailable cache only costs the offline copy
    }
  }

  async function signOut(request) {
    signOutGeneration += 1;
    try {
      return await fetch(request);
    } finally {
      signOutGeneration += 1;
    }
  }

  async function networkFirst(request, generation) {
    try {
      const response = await fetch(request);
      await store(request, response, generation);
      return response;
    } catch (error) {
      const cached = await caches.match(request);
      if (cached) return markedAsKept(cached);
      throw error;
    }
  }

  async function navigation(request) {
    try {
      return await fetch(request);
    } catch {
      const shell = await caches.match('/index.html');
      return shell || new Response('Offline', { status: 503, headers: { 'Content-Type': 'text/plain' } });
    }
  }

  async function cacheFirst(request, generation) {
    const cached = await caches.match(request);
    if (cached) return cached;
    const response = await fetch(request);
    await store(request, response, generation);
    return response;
  }

  return (request) => {
    const url = new URL(request.url);
    if (url.origin !== origin) return null;
    if (isMediaRequest(request, url)) return null;
    if (eventStreams.includes(routePath(url))) return null;
    const generation = signOutGeneration;
    if (request.method === 'POST' && routePath(url) === '/api/auth/logout') return signOut(request);
    // Changes are never kept, so the worker has nothing to add to them; and a
    // request it answered reports no upload progress to the page (a song's
    // replacement would show 0% until the server has converted it).
    if (request.method !== 'GET' && request.method !== 'HEAD') return null;
    if (routePath(url).startsWith('/api/')) return networkFirst(request, generation);
    if (request.mode === 'navigate') return navigation(request);
    return cacheFirst(request, generation);
  };
}

export function precacheFiles(files = buildFiles) {
  return [...new Set([...shellFiles, ...files])];
}

export async function installShell(scope, files = buildFiles) {
  const cache = await scope.caches.open(precacheName);
  await cache.addAll(precacheFiles(files));
  await scope.skipWaiting();
}

// The precache keeps its name across builds; the files of older builds (their
// names carry other hashes) leave it when the new worker takes over.
async function dropOldBuildFiles(scope, files) {
  const wanted = new Set(precacheFiles(files));
  const cache = await scope.caches.open(precacheName);
  const held = await cache.keys();
  await Promise.all(
    held.filter((request) => !wanted.has(new URL(request.url).pathname)).map((request) => cache.delete(request)),
  );
}

export async function retireOldCaches(scope, files = buildFiles) {
  const current = [precacheName, runtimeCacheName];
  const names = await scope.caches.keys();
  await Promise.all(names.filter((name) => !current.includes(name)).map((name) => scope.caches.delete(name)));
  await dropOldBuildFiles(scope, files);
  await scope.clients.claim();
}

// Only inside a worker: tests import this file for the functions above.
if (typeof ServiceWorkerGlobalScope !== 'undefined' && self instanceof ServiceWorkerGlobalScope) {
  const respond = createResponder({ caches: self.caches, fetch: (request) => fetch(request), origin: self.location.origin });
  self.addEventListener('install', (event) => event.waitUntil(installShell(self)));
  self.addEventListener('activate', (event) => event.waitUntil(retireOldCaches(self)));
  self.addEventListener('fetch', (event) => {
    const response = respond(event.request);
    if (response) event.respondWith(response);
  });
}
