import type { ReactNode } from 'react';

// The frame of a page whose screen is not built yet: its heading, so the
// route, the gate and the shell around it can already be used and tested.
export function PagePlaceholder({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="p-8">
      <h1 className="text-3xl font-bold">{title}</h1>
      {children}
    </section>
  );
}
