import { act, render, screen } from '@testing-library/react';
import { lazy, Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from '../../src/app/ErrorBoundary';
import { publishErrorIds } from '../../src/lib/errors/errorIds';
import { initErrorReporter } from '../../src/lib/errors/errorReporter';

function Crash(): never {
  throw new Error('render failed');
}

const fallbackTexts = [
  'Something went wrong',
  'We ran into an unexpected issue and automatically reported it. You can reload the app or return to a safe screen.',
  'Sorry about that. The app should be back to normal shortly.',
  'You can safely continue using the app',
];

let stopReporter: (() => void) | null = null;
afterEach(() => {
  stopReporter?.();
  stopReporter = null;
});

describe('ErrorBoundary', () => {
  it('shows the fallback for a page chunk that failed to load, and reports it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const onError = vi.fn();
    const Broken = lazy(() => Promise.reject(new Error('Failed to fetch dynamically imported module')));
    render(
      <ErrorBoundary onError={onError}>
        <Suspense fallback={<p>Loading page...</p>}>
          <Broken />
        </Suspense>
      </ErrorBoundary>,
    );
    const alert = await screen.findByRole('alert');
    for (const text of fallbackTexts) expect(alert.textContent).toContain(text);
    expect(screen.getByRole('button', { name: 'Reload' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Go home' })).toBeTruthy();
    expect(alert.textContent).not.toContain('Reference ID');
    expect(onError).toHaveBeenCalledTimes(1);
    expect(onError.mock.calls[0][0].message).toBe('Failed to fetch dynamically imported module');
  });

  it('shows the last id of the first batch stored after the crash and keeps it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <ErrorBoundary>
        <Crash />
      </ErrorBoundary>,
    );
    await screen.findByRole('alert');
    act(() => publishErrorIds([]));
    expect(screen.queryByText(/Reference ID/)).toBeNull();
    act(() => publishErrorIds(['first', 'second']));
    expect(screen.getByText('Reference ID: second')).toBeTruthy();
    act(() => publishErrorIds(['later']));
    expect(screen.getByText('Reference ID: second')).toBeTruthy();
  });

  it('ignores ids of batches stored before the crash', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let crash = false;
    function MaybeCrash() {
      if (crash) throw new Error('now');
      return <p>fine</p>;
    }
    const { rerender } = render(
      <ErrorBoundary>
        <MaybeCrash />
      </ErrorBoundary>,
    );
    act(() => publishErrorIds(['before']));
    crash = true;
    rerender(
      <ErrorBoundary>
        <MaybeCrash />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('alert').textContent).not.toContain('Reference ID');
  });

  it('shows the id the server returned for the report of the crash', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const posted: unknown[] = [];
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (_url, init) => {
      posted.push(JSON.parse(String(init?.body)));
      return Response.json({ status: 'ok', ids: ['ev-1', 'ev-2', 'ev-3'] });
    });
    stopReporter = initErrorReporter({ endpoint: '/api/debug/errors', platform: 'desktop' });
    const logToConsole = (error: Error) => console.error('ReactErrorBoundary', error);
    render(
      <ErrorBoundary onError={logToConsole}>
        <Crash />
      </ErrorBoundary>,
    );
    expect(await screen.findByText('Reference ID: ev-3')).toBeTruthy();
    expect(JSON.stringify(posted)).toContain('ReactErrorBoundary render failed');
  });
});
