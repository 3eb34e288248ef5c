import { configure, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { describe, expect, it, vi } from 'vitest';
import { describeCell } from '../../src/features/debug/inspector/cellRules';
import {
  autoEntry,
  newAutoEntries,
  pinnedQueries,
  quoteIdentifier,
  tableListingQuery,
} from '../../src/features/debug/inspector/inspectorEntries';
import { normalizeQueryResult } from '../../src/features/debug/inspector/queryResult';
import DebugPage from '../../src/features/pages/DebugPage';
import { server } from './server';

// The suite shares the machine with the server's build and tests.
configure({ asyncUtilTimeout: 5000 });

const injection = '<img src=x onerror=alert(1)>';

describe('normalizeQueryResult', () => {
  it.each([
    ['an error', { error: 'no such table: nope' }, { ok: false, error: 'no such table: nope' }],
    ['rows in reply key order', { data: [{ b: 1, a: 'x' }, { b: 2, a: 'y' }] }, { ok: true, columns: ['b', 'a'], rows: [{ b: 1, a: 'x' }, { b: 2, a: 'y' }] }],
    ['null data', { data: null }, { ok: true, columns: ['no data returned'], rows: [] }],
    ['an empty list', { data: [] }, { ok: true, columns: ['no data returned'], rows: [] }],
    ['a list of numbers', { data: [1, 2] }, { ok: true, columns: ['no data returned'], rows: [] }],
    ['an empty object', {}, { ok: true, columns: ['no data returned'], rows: [] }],
  ])('%s', (_name, reply, result) => {
    expect(normalizeQueryResult(reply)).toEqual(result);
  });
});

describe('automatic entries', () => {
  it('quote a name with a double quote inside', () => {
    expect(quoteIdentifier('a"b')).toBe('"a""b"');
    expect(autoEntry('a"b')).toMatchObject({ key: 'auto:a"b', title: 'a"b (auto)', query: 'SELECT * FROM "a""b" LIMIT 25;', table: 'a"b' });
  });

  it('are made for tables that are neither pinned, views nor present', () => {
    const present = [...pinnedQueries, autoEntry('old')];
    const tables = [
      { name: 'songs', type: 'table' as const },
      { name: 'old', type: 'table' as const },
      { name: 'extra', type: 'table' as const },
      { name: 'a_view', type: 'view' as const },
    ];
    expect(newAutoEntries(tables, present).map((entry) => entry.key)).toEqual(['auto:extra']);
  });

  it('pinned entries drop the table of their key', () => {
    expect(pinnedQueries).toHaveLength(15);
    expect(pinnedQueries.every((entry) => entry.table === entry.key)).toBe(true);
    expect(pinnedQueries.some((entry) => /password|spotifyClientSecret'\s*ORDER|sessions\.id|SELECT id, user_id, created_at, expires_at/.test(entry.query) && entry.key === 'sessions')).toBe(false);
  });
});

describe('cell rules', () => {
  it.each([
    [null, 'null', 'null'],
    [undefined, 'null', 'null'],
    ['x'.repeat(301), 'text', `${'x'.repeat(300)}...`],
    ['x'.repeat(300), 'text', 'x'.repeat(300)],
    ['0123abcd-ef01-2345-6789', 'identifier', '0123abcd-ef01-2345-6789'],
    ['0123abcdef0123abcde', 'text', '0123abcdef0123abcde'],
    ['1734350000', 'identifier', '1734350000'],
    ['173435000', 'text', '173435000'],
    ['g'.repeat(25), 'text', 'g'.repeat(25)],
    [42.5, 'number', '42.5'],
    [true, 'boolean', 'true'],
    [false, 'boolean', 'false'],
    [{ a: [1] }, 'json', '{"a":[1]}'],
    [injection, 'text', injection],
  ])('%j is shown as %s %j', (value, kind, text) => {
    expect(describeCell(value)).toEqual({ kind, text });
  });
});

type Handler = (query: string) => unknown | Promise<unknown>;

// The inspector's query route answering through the given handler; returns the
// statements in the order they arrived and the highest number running at once.
function serveQueries(handler: Handler) {
  const seen: string[] = [];
  let running = 0;
  const peak = { pinned: 0 };
  const pinnedTexts = new Set(pinnedQueries.map((entry) => entry.query));
  server.use(
    http.post('*/api/admin/dbg/db-query', async ({ request }) => {
      const { query } = (await request.json()) as { query: string };
      seen.push(query);
      const counted = pinnedTexts.has(query);
      if (counted) peak.pinned = Math.max(peak.pinned, ++running);
      try {
        const reply = await handler(query);
        return reply instanceof Response ? reply : HttpResponse.json(reply as Record<string, unknown>);
      } finally {
        if (counted) running -= 1;
      }
    }),
  );
  return { seen, peak };
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function databaseWith(tables: string[]): Handler {
  return async (query) => {
    await pause(1);
    if (query === tableListingQuery) return { data: tables.map((name) => ({ name, type: 'table' })) };
    if (query.startsWith('SELECT id, username')) return { data: [{ created_at: 1, id: 'u1', is_admin: 1, username: injection }] };
    if (query.startsWith('SELECT * FROM "odd""name"')) return { data: [{ note: injection }] };
    return { data: null };
  };
}

describe('DebugPage', () => {
  it('runs the pinned entries one after another, lists extra tables and shows cells as text', async () => {
    const { seen, peak } = serveQueries(databaseWith(['songs', 'odd"name']));
    const { container } = render(<DebugPage />);
    await waitFor(() => expect(seen.filter((q) => q !== tableListingQuery)).toHaveLength(15), { timeout: 15_000 });
    expect(seen.filter((q) => q !== tableListingQuery)).toEqual(pinnedQueries.map((entry) => entry.query));
    expect(peak.pinned).toBe(1);

    const songs = screen.getByRole('region', { name: 'songs (sample)' });
    await within(songs).findByText('0 rows');
    expect(within(songs).getByRole('columnheader', { name: 'no data returned' })).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: 'users (safe columns)' }));
    const users = screen.getByRole('region', { name: 'users (safe columns)' });
    expect(within(users).getAllByRole('columnheader').map((cell) => cell.textContent)).toEqual(['created_at', 'id', 'is_admin', 'username']);
    expect(within(users).getByText(injection)).toBeTruthy();

    const auto = await screen.findByRole('button', { name: 'odd"name (auto)' });
    expect(screen.queryByRole('button', { name: 'songs (auto)' })).toBeNull();
    await userEvent.click(auto);
    const odd = screen.getByRole('region', { name: 'odd"name (auto)' });
    expect(within(odd).getByText('Not loaded')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Load Auto' }));
    await within(odd).findByText('1 rows');
    expect(seen).toContain('SELECT * FROM "odd""name" LIMIT 25;');
    expect(screen.getAllByText(injection).length).toBeGreaterThan(0);
    expect(container.querySelector('img')).toBeNull();
  });

  it('shows "No extra tables discovered." and a warning when the listing fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    serveQueries((query) => (query === tableListingQuery ? HttpResponse.json({ error: 'disk I/O error' }, { status: 500 }) : { data: null }));
    render(<DebugPage />);
    await waitFor(() => expect(warn).toHaveBeenCalledWith('Failed to fetch tables', expect.any(Error)));
    expect(screen.getByText('No extra tables discovered.')).toBeTruthy();
  });

  it('shows the server text of a failed custom query, and a good one as a table', async () => {
    serveQueries((query) => {
      if (query.startsWith('select')) return HttpResponse.json({ error: 'only SELECT queries are allowed' }, { status: 400 });
      if (query === 'SELECT 1 AS one;') return { data: [{ one: 1 }] };
      return { data: null };
    });
    render(<DebugPage />);
    await userEvent.click(screen.getByRole('button', { name: 'Custom SELECT' }));
    const box = screen.getByRole('textbox', { name: 'SQL statement' });
    expect((box as HTMLTextAreaElement).value).toBe("SELECT name, sql FROM sqlite_master WHERE type IN ('table','index') ORDER BY type, name;");
    await userEvent.clear(box);
    await userEvent.type(box, 'select 1;');
    await userEvent.click(screen.getByRole('button', { name: 'Execute Query' }));
    const results = screen.getByRole('region', { name: 'Query Results' });
    await within(results).findByText('Query Error');
    expect(within(results).getByText('only SELECT queries are allowed')).toBeTruthy();
    await userEvent.clear(box);
    await userEvent.type(box, 'SELECT 1 AS one;');
    await userEvent.click(screen.getByRole('button', { name: 'Execute Query' }));
    await within(results).findByRole('columnheader', { name: 'one' });
    expect(within(results).getByText('1')).toBeTruthy();
  });

  it('drops the entry\'s own table only after the exact answer DELETE', async () => {
    serveQueries(databaseWith(['odd"name']));
    const drops: string[] = [];
    server.use(
      http.post('*/api/admin/dbg/db-delete', async ({ request }) => {
        drops.push(((await request.json()) as { query: string }).query);
        return HttpResponse.json({ rowsAffected: 0 });
      }),
    );
    const prompt = vi.spyOn(window, 'prompt').mockReturnValueOnce('delete').mockReturnValue('DELETE');
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    render(<DebugPage />);
    await userEvent.click(await screen.findByRole('button', { name: 'odd"name (auto)' }));
    const panel = screen.getByRole('region', { name: 'odd"name (auto)' });
    await userEvent.click(within(panel).getByRole('button', { name: 'Delete Table' }));
    expect(prompt).toHaveBeenLastCalledWith(
      'Are you sure you want to delete the table "odd"name"? This action cannot be undone. Type "DELETE" to confirm.',
    );
    expect(drops).toEqual([]);
    await userEvent.click(within(panel).getByRole('button', { name: 'Delete Table' }));
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Table odd"name deleted successfully.'));
    expect(drops).toEqual(['DROP TABLE IF EXISTS "odd""name";']);

    await userEvent.click(screen.getByRole('button', { name: 'users (safe columns)' }));
    await userEvent.click(within(screen.getByRole('region', { name: 'users (safe columns)' })).getByRole('button', { name: 'Delete Table' }));
    await waitFor(() => expect(drops).toEqual(['DROP TABLE IF EXISTS "odd""name";', 'DROP TABLE IF EXISTS "users";']));
  });

  it('reports a refused drop with the server text', async () => {
    serveQueries(databaseWith([]));
    server.use(http.post('*/api/admin/dbg/db-delete', () => HttpResponse.json({ error: 'no such table: songs' }, { status: 500 })));
    vi.spyOn(window, 'prompt').mockReturnValue('DELETE');
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    render(<DebugPage />);
    await userEvent.click(within(screen.getByRole('region', { name: 'songs (sample)' })).getByRole('button', { name: 'Delete Table' }));
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Failed to delete table songs: no such table: songs'));
  });

  it('stops the pinned sequence when the page is left', async () => {
    const { seen } = serveQueries(async () => {
      await pause(400);
      return { data: null };
    });
    const { unmount } = render(<DebugPage />);
    await waitFor(() => expect(seen).toHaveLength(2));
    unmount();
    await pause(800);
    expect(seen).toHaveLength(2);
  });

  it('"Reload Pinned" runs every pinned entry again', async () => {
    const { seen } = serveQueries(databaseWith([]));
    render(<DebugPage />);
    await waitFor(() => expect(seen).toHaveLength(16), { timeout: 15_000 });
    await userEvent.click(screen.getByRole('button', { name: 'Reload Pinned' }));
    await waitFor(() => expect(seen).toHaveLength(31), { timeout: 15_000 });
    expect(seen.slice(16)).toEqual(pinnedQueries.map((entry) => entry.query));
  });
});
