import clsx from 'clsx';
import { isUnauthorized } from '../lib/api/client';

export const signInEndedReadText = 'Your sign-in has ended: sign in again to see this.';

// The text of a failed request for the screen: the server's own word, except
// for an ended sign-in, whose bare "unauthorized" tells a listener nothing.
export function errorMessage(error: unknown): string {
  if (isUnauthorized(error)) return signInEndedReadText;
  return error instanceof Error ? error.message : String(error);
}

// A read that failed, said where its list would be: an empty list must only
// ever mean that the server answered with none.
export function LoadError({ error, className }: { error: unknown; className?: string }) {
  return (
    <p role="alert" className={clsx('text-sm text-red-400', className)}>
      {errorMessage(error)}
    </p>
  );
}
