import { onlineManager, useMutation, useQuery } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createQueryClient } from '../../src/lib/queries/queryClient';
import { withQueryClient } from './helpers';

// The server is the page's own origin: a browser that reports itself offline
// (only loopback up) must still send every request.
describe('the query client', () => {
  afterEach(() => onlineManager.setOnline(undefined));

  it('runs queries and mutations while the browser reports offline', async () => {
    onlineManager.setOnline(false);
    const read = vi.fn(async () => 'songs');
    const write = vi.fn(async () => 'saved');
    const { result } = renderHook(
      () => ({ query: useQuery(['offline-read'], read), mutation: useMutation(write) }),
      { wrapper: withQueryClient(createQueryClient()) },
    );
    await waitFor(() => expect(result.current.query.data).toBe('songs'));
    await act(async () => {
      await result.current.mutation.mutateAsync();
    });
    expect(write).toHaveBeenCalledTimes(1);
  });

  it('ends a read that cannot be answered in an error, not in waiting', async () => {
    onlineManager.setOnline(false);
    const read = vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    });
    const client = createQueryClient();
    client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retryDelay: 1 } });
    const { result } = renderHook(() => useQuery(['offline-missing'], read), { wrapper: withQueryClient(client) });
    await waitFor(() => expect(result.current.isError).toBe(true));
    expect(read).toHaveBeenCalledTimes(2);
  });
});
