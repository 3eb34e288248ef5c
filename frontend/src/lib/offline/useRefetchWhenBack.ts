import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { serverReached, subscribeReachability } from './reachability';

// While the server could not be reached the screens showed kept copies (or
// nothing); once it answers again every read on screen is fetched anew, so
// nobody has to navigate to see the current data.
export function useRefetchWhenBack() {
  const client = useQueryClient();
  useEffect(() => {
    let reached = serverReached();
    return subscribeReachability(() => {
      const now = serverReached();
      if (now && !reached) void client.invalidateQueries();
      reached = now;
    });
  }, [client]);
}
