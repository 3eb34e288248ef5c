import { http, HttpResponse } from 'msw';
import { describe, expect, it } from 'vitest';
import {
  apiGet,
  fetchAlbum,
  fetchAlbums,
  fetchAutoplaySongs,
  postLogin,
  postLogout,
  postNewPlaylist,
  deletePlaylistSong,
  fetchCurrentUser,
} from '../../src/lib/api';
import { server } from './server';

describe('apiFetch messages', () => {
  it.each([
    ['the reply error text', () => HttpResponse.json({ error: 'boom' }, { status: 500 }), 'boom'],
    ['the fallback for an empty body', () => new HttpResponse(null, { status: 500 }), 'Failed to fetch albums'],
    ['the fallback when error is not text', () => HttpResponse.json({ error: 42 }, { status: 502 }), 'Failed to fetch albums'],
    ['the fallback for a body that is not JSON', () => new HttpResponse('<html>', { status: 500 }), 'Failed to fetch albums'],
  ])('fetchAlbums rejects with %s', async (_name, reply, message) => {
    server.use(http.get('*/api/albums', reply));
    await expect(fetchAlbums()).rejects.toThrow(new Error(message));
  });

  it('without a fallback names the URL and the status', async () => {
    server.use(http.get('*/api/admin/stats', () => new HttpResponse(null, { status: 404 })));
    await expect(apiGet('/api/admin/stats')).rejects.toThrow(new Error('/api/admin/stats: 404'));
  });

  it('resolves an empty 2xx body to an empty object', async () => {
    server.use(http.get('*/api/admin/stats', () => new HttpResponse(null, { status: 200 })));
    await expect(apiGet('/api/admin/stats')).resolves.toEqual({});
  });
});

describe('path parameters', () => {
  it.each([
    ['an id with a slash', 'a/b', '/api/albums/a%2Fb'],
    ['an id with a query mark', 'x?y=1', '/api/albums/x%3Fy%3D1'],
    ['an id with dots inside', 'a..b', '/api/albums/a..b'],
  ])('are encoded for %s', async (_name, id, path) => {
    let seen = '';
    server.use(
      http.get('*/api/albums/*', ({ request }) => {
        seen = new URL(request.url).pathname;
        return HttpResponse.json({});
      }),
    );
    await fetchAlbum(id);
    expect(seen).toBe(path);
  });

  it.each(['..', '.', ''])('refuse %j, which URL parsing would fold into another route', async (id) => {
    let requests = 0;
    server.use(
      http.all('*', () => {
        requests++;
        return HttpResponse.json({});
      }),
    );
    await expect(fetchAlbum(id)).rejects.toThrow(/invalid path parameter/);
    expect(requests).toBe(0);
  });

  it('encodes both ids of a playlist song removal', async () => {
    let seen = '';
    server.use(
      http.delete('*/api/playlists/:id/songs/:songId', ({ request }) => {
        seen = new URL(request.url).pathname;
        return HttpResponse.json({ success: true });
      }),
    );
    await deletePlaylistSong('p/1', 's?2');
    expect(seen).toBe('/api/playlists/p%2F1/songs/s%3F2');
  });
});

describe('fetchAutoplaySongs', () => {
  function capture() {
    const seen: URL[] = [];
    server.use(
      http.get('*/api/autoplay', ({ request }) => {
        seen.push(new URL(request.url));
        return HttpResponse.json({ songs: [{ id: 's1' }] });
      }),
    );
    return seen;
  }

  it('sends only the last 20 of 30 excluded ids', async () => {
    const seen = capture();
    const ids = Array.from({ length: 30 }, (_, i) => `id${i}`);
    await expect(fetchAutoplaySongs({ count: 5, exclude: ids, artist: 'A & B' })).resolves.toEqual([{ id: 's1' }]);
    expect(seen[0].searchParams.get('exclude')).toBe(ids.slice(10).join(','));
    expect(seen[0].searchParams.get('count')).toBe('5');
    expect(seen[0].searchParams.get('artist')).toBe('A & B');
  });

  it('sends no query at all without values', async () => {
    const seen = capture();
    await fetchAutoplaySongs({ exclude: [] });
    expect(seen[0].search).toBe('');
  });
});

describe('postNewPlaylist', () => {
  async function sentBody(songIds?: string[]) {
    let body: unknown;
    server.use(
      http.post('*/api/playlists', async ({ request }) => {
        body = await request.json();
        return HttpResponse.json({ id: 'p1', songCount: 0 });
      }),
    );
    await postNewPlaylist('Mix', songIds);
    return body;
  }

  it.each([
    ['no list', undefined, { name: 'Mix', description: '' }],
    ['an empty list', [], { name: 'Mix', description: '' }],
    ['song ids', ['a', 'b'], { name: 'Mix', description: '', songIds: ['a', 'b'] }],
  ])('with %s', async (_name, songIds, expected) => {
    expect(await sentBody(songIds)).toEqual(expected);
  });
});

describe('sign-in requests', () => {
  it('show the server text of a refused sign-in, else the fallback', async () => {
    server.use(http.post('*/api/auth/login', () => HttpResponse.json({ error: 'invalid credentials' }, { status: 401 })));
    await expect(postLogin('a', 'b')).rejects.toThrow(new Error('invalid credentials'));
    server.use(http.post('*/api/auth/login', () => new HttpResponse('oops', { status: 500 })));
    await expect(postLogin('a', 'b')).rejects.toThrow(new Error('Login failed'));
  });

  it('treat a failed current-user look-up as signed out', async () => {
    server.use(http.get('*/api/auth/me', () => new HttpResponse(null, { status: 500 })));
    await expect(fetchCurrentUser()).resolves.toBeNull();
    server.use(http.get('*/api/auth/me', () => HttpResponse.error()));
    await expect(fetchCurrentUser()).resolves.toBeNull();
  });

  it('report a refused sign-out and still drop the stored refresh time', async () => {
    localStorage.setItem('auth:lastRefreshAt', '1');
    server.use(http.post('*/api/auth/logout', () => HttpResponse.json({ error: 'nope' }, { status: 500 })));
    await expect(postLogout()).rejects.toThrow(new Error('nope'));
    expect(localStorage.getItem('auth:lastRefreshAt')).toBeNull();
  });
});
