import { configure, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { describe, expect, it, vi } from 'vitest';
import type { DebugErrorRow } from '../../src/features/debug/debugApi';
import {
  contextText,
  emptyFilters,
  hasNext,
  hasPrevious,
  listQuery,
  nextOffset,
  previousOffset,
} from '../../src/features/debug/errors/viewerQuery';
import DebugErrorPage from '../../src/features/pages/DebugErrorPage';
import { server } from './server';

// The suite shares the machine with the server's build and tests.
configure({ asyncUtilTimeout: 5000 });

const injection = '<img src=x onerror=alert(1)>';

const event = (n: number, extra: Partial<DebugErrorRow> = {}): DebugErrorRow => ({
  id: `id-${n}`,
  platform: 'web',
  app_version: '0.4.1',
  page: '/search',
  name: 'TypeError',
  message: `failure ${n}`,
  stack_preview: null,
  user_agent: null,
  context_json: null,
  created_at: 1_765_000_000 - n,
  ...extra,
});

describe('viewer query values', () => {
  it.each([
    [emptyFilters, 50, 0, 'limit=50&offset=0'],
    [{ ...emptyFilters, platform: 'ios', q: 'a&b=c' }, 25, 75, 'platform=ios&q=a%26b%3Dc&limit=25&offset=75'],
    [{ ...emptyFilters, page: '/x', appVersion: '1.0', searchId: 'abc' }, 100, 0, 'page=%2Fx&appVersion=1.0&searchId=abc&limit=100&offset=0'],
  ])('%o at %i from %i', (filters, limit, offset, query) => {
    expect(listQuery(filters, limit, offset)).toBe(query);
  });

  it('walks 120 events in pages of 50', () => {
    const offsets = [0];
    while (hasNext(offsets[offsets.length - 1], 50, 120)) offsets.push(nextOffset(offsets[offsets.length - 1], 50));
    expect(offsets).toEqual([0, 50, 100]);
    expect(hasPrevious(0)).toBe(false);
    expect(previousOffset(100, 50)).toBe(50);
    expect(previousOffset(20, 50)).toBe(0);
  });

  it('writes the context again as compact JSON', () => {
    expect(contextText('{ "a": [1, 2] }')).toBe('{"a":[1,2]}');
    expect(contextText('not json')).toBe('not json');
  });
});

// The listing route over a store of events; records every request's query values.
function serveEvents(events: DebugErrorRow[]) {
  const requests: URLSearchParams[] = [];
  server.use(
    http.get('*/api/admin/debug/errors', ({ request }) => {
      const params = new URL(request.url).searchParams;
      requests.push(params);
      const searchId = params.get('searchId');
      if (searchId) {
        const index = events.findIndex((row) => row.id === searchId);
        if (index < 0) return HttpResponse.json({ error: 'event not found' }, { status: 404 });
        const rows = events.slice(Math.max(0, index - 2), index + 3);
        return HttpResponse.json({ total: rows.length, rows });
      }
      const limit = Number(params.get('limit'));
      const offset = Number(params.get('offset'));
      return HttpResponse.json({ rows: events.slice(offset, offset + limit), total: events.length, limit, offset });
    }),
  );
  return requests;
}

const nextButton = () => screen.getByRole('button', { name: 'Next' }) as HTMLButtonElement;
const previousButton = () => screen.getByRole('button', { name: 'Previous' }) as HTMLButtonElement;

describe('AdminDebugErrorsPage', () => {
  it('pages through 120 events at 50 and resets the offset on a filter change', async () => {
    const events = Array.from({ length: 120 }, (_, n) => event(n));
    const requests = serveEvents(events);
    render(<DebugErrorPage />);
    await screen.findByText('failure 0');
    expect(screen.getByTestId('total-events').textContent).toBe('120');
    expect(previousButton().disabled).toBe(true);
    await userEvent.click(nextButton());
    await screen.findByText('failure 50');
    await userEvent.click(nextButton());
    await screen.findByText('failure 100');
    expect(nextButton().disabled).toBe(true);
    expect(screen.getAllByRole('row')).toHaveLength(21);
    await userEvent.click(previousButton());
    await screen.findByText('failure 50');
    expect(requests.map((params) => params.get('offset'))).toEqual(['0', '50', '100', '50']);

    await userEvent.click(screen.getByRole('button', { name: 'ios' }));
    await waitFor(() => expect(requests.at(-1)?.toString()).toBe('platform=ios&limit=50&offset=0'));
    await userEvent.click(screen.getByRole('button', { name: 'Clear filters' }));
    await waitFor(() => expect(requests.at(-1)?.toString()).toBe('limit=50&offset=0'));
    expect(screen.queryByRole('button', { name: 'Clear filters' })).toBeNull();
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Page size' }), '100 / page');
    await waitFor(() => expect(requests.at(-1)?.toString()).toBe('limit=100&offset=0'));
  });

  it('opens the event whose id is searched for and rings its row', async () => {
    const events = Array.from({ length: 6 }, (_, n) => event(n));
    serveEvents(events);
    render(<DebugErrorPage />);
    await screen.findByText('failure 5');
    await userEvent.type(screen.getByPlaceholderText('Search ID (UUID)...'), 'id-3');
    const detail = await screen.findByRole('dialog', { name: 'Error details' });
    expect(within(detail).getByText('ID: id-3')).toBeTruthy();
    expect(within(detail).getByRole('heading', { name: 'failure 3' })).toBeTruthy();
    const ringed = document.querySelector('tr[data-event-id="id-3"]');
    expect(ringed?.className).toContain('ring-red-500');
    expect(screen.getAllByRole('row')).toHaveLength(5 + 1);
    await userEvent.click(screen.getByTestId('detail-backdrop'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('reaches the rows with Tab, opens one with Enter, and gives the focus back to its row when the details close', async () => {
    serveEvents([event(1), event(2)]);
    render(<DebugErrorPage />);
    await screen.findByText('failure 2');
    const row = (id: string) => document.querySelector<HTMLElement>(`tr[data-event-id="${id}"]`);
    // From the last of the filters, past the disabled page buttons.
    screen.getByRole('combobox', { name: 'Page size' }).focus();
    for (let i = 0; i < 5 && document.activeElement !== row('id-1'); i++) await userEvent.tab();
    expect(document.activeElement).toBe(row('id-1'));
    await userEvent.keyboard('{Enter}');
    const detail = await screen.findByRole('dialog', { name: 'Error details' });
    expect(within(detail).getByRole('heading', { name: 'failure 1' })).toBeTruthy();
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.activeElement).toBe(row('id-1'));

    await userEvent.click(screen.getByText('failure 2'));
    await userEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(row('id-2'));
  });

  it('shows the server text of a failed list and keeps the old rows', async () => {
    serveEvents([event(1)]);
    render(<DebugErrorPage />);
    await screen.findByText('failure 1');
    await userEvent.type(screen.getByPlaceholderText('Search ID (UUID)...'), 'x');
    expect((await screen.findByRole('alert')).textContent).toBe('event not found');
    expect(screen.getByText('failure 1')).toBeTruthy();
    await userEvent.clear(screen.getByPlaceholderText('Search ID (UUID)...'));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });

  it('shows a report that holds markup as text', async () => {
    serveEvents([
      event(1, {
        message: injection,
        name: injection,
        page: injection,
        stack_preview: `Error: ${injection}\n    at x`,
        context_json: JSON.stringify({ note: injection }),
      }),
    ]);
    const { container } = render(<DebugErrorPage />);
    await userEvent.click((await screen.findAllByText(injection))[0]);
    const detail = await screen.findByRole('dialog', { name: 'Error details' });
    expect(within(detail).getByRole('heading', { name: injection })).toBeTruthy();
    expect(within(within(detail).getByRole('region', { name: 'Stack Trace' })).getByText(`Error: ${injection}`, { exact: false })).toBeTruthy();
    expect(within(detail).getByRole('region', { name: 'Context (JSON)' }).textContent).toContain(JSON.stringify({ note: injection }));
    expect(container.ownerDocument.querySelector('img')).toBeNull();
  });

  it('"Delete Event" deletes after confirmation, closes the panel and lists again', async () => {
    const events = [event(1), event(2)];
    const requests = serveEvents(events);
    const deleted: string[] = [];
    server.use(
      http.delete('*/api/admin/debug/errors/:id', ({ params }) => {
        deleted.push(String(params.id));
        events.splice(events.findIndex((row) => row.id === params.id), 1);
        return HttpResponse.json({ success: true });
      }),
    );
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValue(true);
    render(<DebugErrorPage />);
    await userEvent.click(await screen.findByText('failure 2'));
    await userEvent.click(screen.getByRole('button', { name: 'Delete Event' }));
    expect(confirm).toHaveBeenCalledWith('Are you sure you want to delete this event?');
    expect(deleted).toEqual([]);
    await userEvent.click(screen.getByRole('button', { name: 'Delete Event' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(deleted).toEqual(['id-2']);
    await waitFor(() => expect(screen.queryByText('failure 2')).toBeNull());
    expect(requests).toHaveLength(2);
  });

  it('"Cleanup" sends the entered days encoded and reports a refusal', async () => {
    serveEvents([event(1)]);
    const cleanups: URLSearchParams[] = [];
    server.use(
      http.delete('*/api/admin/debug/errors', ({ request }) => {
        const params = new URL(request.url).searchParams;
        cleanups.push(params);
        if (!/^\d+$/.test(params.get('days') ?? '')) return HttpResponse.json({ error: 'invalid days' }, { status: 400 });
        return HttpResponse.json({ success: true, deleted: 3 });
      }),
    );
    const prompt = vi.spyOn(window, 'prompt').mockReturnValueOnce(null).mockReturnValueOnce('7').mockReturnValueOnce('1&days=0');
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    render(<DebugErrorPage />);
    await screen.findByText('failure 1');
    const cleanup = screen.getByRole('button', { name: 'Cleanup' });
    await userEvent.click(cleanup);
    expect(prompt).toHaveBeenCalledWith('Delete events older than how many days?', '30');
    expect(cleanups).toHaveLength(0);
    await userEvent.click(cleanup);
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Deleted 3 old events'));
    await userEvent.click(cleanup);
    expect((await screen.findByRole('alert')).textContent).toBe('invalid days');
    expect(cleanups.map((params) => params.getAll('days'))).toEqual([['7'], ['1&days=0']]);
    expect(alert).toHaveBeenCalledTimes(1);
  });

  it('shows "No errors found for the current filters" for an empty page', async () => {
    serveEvents([]);
    render(<DebugErrorPage />);
    await screen.findByText('No errors found for the current filters');
    expect(screen.getByTestId('total-events').textContent).toBe('0');
  });
});
