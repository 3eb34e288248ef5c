import { useRef, type ReactNode } from 'react';
import { rowScrollShare } from './phoneHomeRules';

// A titled strip that scrolls sideways, by finger or by 70 % of its width
// per arrow.
export function MobileRow({ title, children }: { title: string; children: ReactNode }) {
  const strip = useRef<HTMLDivElement>(null);
  const scroll = (direction: number) => {
    const element = strip.current;
    if (element) element.scrollBy({ left: direction * element.clientWidth * rowScrollShare, behavior: 'smooth' });
  };
  const arrow = 'flex h-7 w-7 items-center justify-center rounded-full bg-neutral-800 text-neutral-300';
  return (
    <section aria-label={title} className="mb-6">
      <div className="mb-2 flex items-center justify-between px-4">
        <h2 className="text-lg font-bold">{title}</h2>
        <div className="flex gap-2">
          <button type="button" aria-label="Scroll left" onClick={() => scroll(-1)} className={arrow}>
            ‹
          </button>
          <button type="button" aria-label="Scroll right" onClick={() => scroll(1)} className={arrow}>
            ›
          </button>
        </div>
      </div>
      <div ref={strip} className="flex gap-3 overflow-x-auto px-4 pb-1 [scrollbar-width:none]">
        {children}
      </div>
    </section>
  );
}

export function CoverCard({
  cover,
  title,
  subtitle,
  onClick,
  size = 'w-32',
}: {
  cover?: string;
  title: string;
  subtitle?: string;
  onClick: () => void;
  size?: string;
}) {
  return (
    <button type="button" onClick={onClick} className={`${size} shrink-0 text-left`}>
      {cover ? (
        <img src={cover} alt="" loading="lazy" className="aspect-square w-full rounded-md object-cover" />
      ) : (
        <span className="flex aspect-square w-full items-center justify-center rounded-md bg-neutral-800 text-3xl text-neutral-500">♪</span>
      )}
      <span className="mt-1.5 block truncate text-sm text-white">{title}</span>
      {subtitle !== undefined && <span className="block truncate text-xs text-neutral-400">{subtitle}</span>}
    </button>
  );
}
