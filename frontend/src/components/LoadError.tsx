import clsx from 'clsx';

export function errorMessage(error: unknown): string {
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
