import { useContext, type Context } from 'react';

// Reads a context that must have a provider above; the message names it.
export function useRequiredContext<T>(context: Context<T | null>, message: string): T {
  const value = useContext(context);
  if (value === null) throw new Error(message);
  return value;
}
