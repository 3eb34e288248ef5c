import { describe, expect, it, vi } from 'vitest';
import { registerServiceWorker, runtimeCacheName as clientRuntimeCacheName } from '../../src/lib/offline/serviceWorker';
// @ts-expect-error the worker is plain JavaScript served as it is
import * as worker from '../../public/sw.js';

const origin = 'http://127.0.0.1:8080';

interface FakeRequest {
  url: string;
  method: string;
  headers: Headers;
  destination: string;
  mode: string;
}

function request(
  path: string,
  { method = 'GET', headers = {}, destination = '', mode = 'cors' }: Partial<Omit<FakeRequest, 'headers'>> & {
    headers?: Record<string, string>;
  } = {},
): FakeRequest {
  const url = path.startsWith('http') ? path : origin + path;
  return { url, method, headers: new Headers(headers), destination, mode };
}

// Cache Storage keyed by URL, enough for the worker's put/match/delete/keys.
class FakeCaches {
  stores = new Map<string, Map<string, Response>>();
  async open(name: string) {
    if (!this.stores.has(name)) this.stores.set(name, new Map());
    const store = this.stores.get(name)!;
    return {
      put: async (req: FakeRequest, response: Response) => void store.set(req.url, response),
      addAll: async (paths: string[]) => paths.forEach((p) => store.set(origin + p, new Response(`cached ${p}`))),
      keys: async () => [...store.keys()].map((url) => ({ url })),
      delete: async (req: { url: string }) => store.delete(req.url),
    };
  }
  async match(req: FakeRequest | string) {
    const url = typeof req === 'string' ? origin + req : req.url;
    for (const store of this.stores.values()) {
      const found = store.get(url);
      if (found) return found.clone();
    }
    return undefined;
  }
  async keys() {
    return [...this.stores.keys()];
  }
  async delete(name: string) {
    return this.stores.delete(name);
  }
  urls() {
    return [...this.stores.values()].flatMap((store) => [...store.keys()].map((u) => u.replace(origin, '')));
  }
}

function setUp(answer: (req: FakeRequest) => Promise<Response>) {
  const caches = new FakeCaches();
  const fetch = vi.fn(answer);
  return { caches, fetch, respond: worker.createResponder({ caches, fetch, origin }) };
}

const offline = () => Promise.reject(new TypeError('Failed to fetch'));

describe('service worker request tests', () => {
  it.each([
    ['a range request', request('/assets/app.js', { headers: { range: 'bytes=0-' } }), true],
    ['an audio element', request('/media/x', { destination: 'audio' }), true],
    ['a video element', request('/media/x', { destination: 'video' }), true],
    ['the stream route', request('/api/stream/42'), true],
    ['the stream route in capitals', request('/API/Stream/42'), true],
    ['an audio accept header', request('/x', { headers: { accept: 'Audio/webm,*/*' } }), true],
    ['a video accept header', request('/x', { headers: { accept: 'video/mp4' } }), true],
    ['an opus file', request('/files/song.OPUS'), true],
    ['a flac file', request('/files/song.flac'), true],
    ['a script', request('/assets/index-abc.js'), false],
    ['an API read', request('/api/songs'), false],
    ['a cover image', request('/api/cover/7'), false],
  ])('%s is media: %s', (_, req, media) => {
    expect(worker.isMediaRequest(req)).toBe(media);
  });

  const ok = () => new Response('x', { status: 200 });
  it.each([
    ['a same-origin read', request('/api/songs'), ok(), true],
    ['a static file', request('/assets/index-abc.js'), ok(), true],
    ['a partial reply', request('/api/songs'), new Response('x', { status: 206 }), false],
    ['a server error', request('/api/songs'), new Response('x', { status: 500 }), false],
    ['a missing reply', request('/api/songs'), undefined, false],
    ['a POST', request('/api/listen', { method: 'POST' }), ok(), false],
    ['another origin', request('https://cdn.example/x.js'), ok(), false],
    ['a range request', request('/assets/a.js', { headers: { range: 'bytes=0-9' } }), ok(), false],
    ['audio', request('/api/stream/1'), ok(), false],
    ['the signed-in user', request('/api/auth/me'), ok(), false],
    ['the sign-in status', request('/api/auth/status'), ok(), false],
    ['the refresh runtime', request('/@react-refresh'), ok(), false],
    ['a sockjs path', request('/sockjs-node/info'), ok(), false],
    ['the build tool client', request('/@vite/client'), ok(), false],
    ['a source module of the development server', request('/src/main.tsx?t=1'), ok(), false],
  ])('%s may be cached: %s', (_, req, response, cached) => {
    expect(worker.mayBeCached(req, response, origin)).toBe(cached);
  });

  it('uses the runtime cache name the client clears on sign-out', () => {
    expect(worker.runtimeCacheName).toBe('auralcrate-runtime-v2');
    expect(worker.precacheName).toBe('auralcrate-precache-v2');
    expect(clientRuntimeCacheName).toBe(worker.runtimeCacheName);
  });
});

describe('service worker fetch handling', () => {
  it.each([
    ['another origin', request('https://elsewhere.example/app.js')],
    ['audio', request('/api/stream/5')],
    ['a range request', request('/api/songs', { headers: { range: 'bytes=0-' } })],
    ['the playback stream', request('/api/playback/stream')],
    ['the processing stream', request('/api/admin/process-status')],
    ['the playback stream with a slash', request('/api/playback/stream/')],
    ['an upload', request('/api/admin/songs/1/replace-audio', { method: 'POST' })],
    ['a change', request('/api/playlists/1', { method: 'DELETE' })],
  ])('leaves %s to the browser', (_, req) => {
    const { respond, fetch } = setUp(async () => new Response('x'));
    expect(respond(req)).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });

  it('keeps the last good API reply for offline use, not a later error', async () => {
    let reply: () => Promise<Response> = async () => Response.json({ songs: [1] });
    const { respond, caches } = setUp(() => reply());
    expect(await (await respond(request('/api/songs'))).json()).toEqual({ songs: [1] });
    reply = async () => Response.json({ error: 'db' }, { status: 500 });
    expect((await respond(request('/api/songs'))).status).toBe(500);
    reply = offline;
    const fromCache = await respond(request('/api/songs'));
    expect(await fromCache.json()).toEqual({ songs: [1] });
    expect(fromCache.headers.get(worker.offlineCopyHeader)).toBe('1');
    expect(caches.urls()).toEqual(['/api/songs']);
  });

  it('keeps no reply to a request made before a sign-out, even one that arrives after it', async () => {
    const pending: Array<(r: Response) => void> = [];
    const { respond, caches } = setUp((req) =>
      req.url.endsWith('/api/auth/logout')
        ? Promise.resolve(Response.json({ success: true }))
        : new Promise<Response>((resolve) => pending.push(resolve)),
    );
    const before = respond(request('/api/home?count=12'));
    await respond(request('/api/auth/logout', { method: 'POST' }));
    pending[0](Response.json({ sections: ['mine'] }));
    expect((await before).status).toBe(200);
    const after = respond(request('/api/songs'));
    await Promise.resolve();
    pending[1](Response.json({ songs: [] }));
    await after;
    expect(caches.urls()).toEqual(['/api/songs']);
  });

  it('fails an API read offline when nothing was kept, and never keeps sign-in replies', async () => {
    let reply: () => Promise<Response> = async () => Response.json({ user: { id: 'u1' } });
    const { respond, caches } = setUp(() => reply());
    await respond(request('/api/auth/me'));
    reply = offline;
    await expect(respond(request('/api/auth/me'))).rejects.toThrow('Failed to fetch');
    expect(caches.urls()).toEqual([]);
  });

  it('answers a navigation offline with the kept page shell, else "Offline" 503', async () => {
    const { respond, caches } = setUp(offline);
    const bare = await respond(request('/library', { mode: 'navigate' }));
    expect(bare.status).toBe(503);
    expect(await bare.text()).toBe('Offline');
    await (await caches.open(worker.precacheName)).addAll(['/index.html']);
    const shell = await respond(request('/library', { mode: 'navigate' }));
    expect(await shell.text()).toBe('cached /index.html');
  });

  it('serves a navigation from the network while online without keeping it', async () => {
    const { respond, caches } = setUp(async () => new Response('<html>fresh'));
    expect(await (await respond(request('/settings', { mode: 'navigate' }))).text()).toBe('<html>fresh');
    expect(caches.urls()).toEqual([]);
  });

  it('serves static files from the cache once fetched', async () => {
    const { respond, fetch } = setUp(async () => new Response('script'));
    expect(await (await respond(request('/assets/index-abc.js'))).text()).toBe('script');
    expect(await (await respond(request('/assets/index-abc.js'))).text()).toBe('script');
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});

describe('service worker lifecycle', () => {
  it('installs the page shell and takes over at once', async () => {
    const caches = new FakeCaches();
    const scope = { caches, skipWaiting: vi.fn(async () => {}) };
    await worker.installShell(scope);
    expect(caches.urls()).toEqual(['/', '/index.html', '/manifest.webmanifest']);
    expect([...caches.stores.keys()]).toEqual(['auralcrate-precache-v2']);
    expect(scope.skipWaiting).toHaveBeenCalled();
  });

  it('installs every file of the build beside the shell, each once', async () => {
    const caches = new FakeCaches();
    const scope = { caches, skipWaiting: vi.fn(async () => {}) };
    await worker.installShell(scope, ['/assets/LoginPage-a1.js', '/assets/index-b2.css', '/index.html', '/icons/icon-192.png']);
    expect(caches.urls()).toEqual([
      '/',
      '/index.html',
      '/manifest.webmanifest',
      '/assets/LoginPage-a1.js',
      '/assets/index-b2.css',
      '/icons/icon-192.png',
    ]);
  });

  it('drops the files of an older build from the precache when the new worker takes over', async () => {
    const caches = new FakeCaches();
    await worker.installShell({ caches, skipWaiting: async () => {} }, ['/assets/HomePage-old.js', '/assets/index-old.js']);
    await (await caches.open(worker.precacheName)).addAll(['/assets/HomePage-new.js']);
    await worker.retireOldCaches({ caches, clients: { claim: async () => {} } }, ['/assets/HomePage-new.js']);
    expect(caches.urls()).toEqual(['/', '/index.html', '/manifest.webmanifest', '/assets/HomePage-new.js']);
  });

  it('retires every cache of another version and claims the open pages', async () => {
    const caches = new FakeCaches();
    for (const name of ['auralcrate-precache-v1', 'auralcrate-runtime-v1', 'auralcrate-precache-v2', 'auralcrate-runtime-v2', 'other'])
      await caches.open(name);
    const scope = { caches, clients: { claim: vi.fn(async () => {}) } };
    await worker.retireOldCaches(scope);
    expect(await caches.keys()).toEqual(['auralcrate-precache-v2', 'auralcrate-runtime-v2']);
    expect(scope.clients.claim).toHaveBeenCalled();
  });
});

describe('service worker registration', () => {
  it('registers /sw.js as a module on load only where the browser offers service workers', async () => {
    const added = vi.spyOn(window, 'addEventListener');
    registerServiceWorker();
    expect(added).not.toHaveBeenCalledWith('load', expect.anything());

    const registration = { scope: '/' };
    const register = vi.fn(async () => registration);
    Object.defineProperty(navigator, 'serviceWorker', { value: { register }, configurable: true });
    const logged = vi.spyOn(console, 'log').mockImplementation(() => {});
    try {
      registerServiceWorker();
      expect(register).not.toHaveBeenCalled();
      window.dispatchEvent(new Event('load'));
      expect(register).toHaveBeenCalledWith('/sw.js', { type: 'module' });
      await vi.waitFor(() => expect(logged).toHaveBeenCalledWith('SW registered:', registration));
    } finally {
      delete (navigator as unknown as Record<string, unknown>).serviceWorker;
    }
  });
});
