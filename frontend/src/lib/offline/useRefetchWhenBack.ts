import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { subscribeServerReturn } from './reachability';

// While the server could not be reached the screens showed kept copies (or
// nothing); once it answers again every read on screen is fetched anew, so
// nobody has to navigate to see the current data.
export function useRefetchWhenBack() {
  const client = useQueryClient();
  useEffect(() => subscribeServerReturn(() => void client.invalidateQueries()), [client]);
}

// How often the server has answered again since the screen opened: a screen
// that keeps its reads in its own state (not in queries) loads them again
// whenever this rises.
export function useServerReturns(): number {
  const [returns, setReturns] = useState(0);
  useEffect(() => subscribeServerReturn(() => setReturns((count) => count + 1)), []);
  return returns;
}
