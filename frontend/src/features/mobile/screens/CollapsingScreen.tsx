import clsx from 'clsx';
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { PlayIcon, ShuffleIcon } from '../../../components/icons';
import { SongCover } from '../SheetPanel';
import { headerLook, headerProgress, scrollParentOf } from './collapsingHeader';

export interface CollapsingScreenProps {
  title: string;
  subtitle?: string;
  description?: string;
  countText: string;
  cover?: string;
  playDisabled: boolean;
  onPlay: () => void;
  onShuffle: () => void;
  actions?: ReactNode;
  children: ReactNode;
}

// The scroll progress lives in a CSS variable written from the scroll
// handler, so the cover shrinks without a render per frame; only the bar's
// switch to solid renders.
function useCollapse() {
  const root = useRef<HTMLDivElement>(null);
  const [solid, setSolid] = useState(false);
  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const scroller = scrollParentOf(element);
    const update = () => {
      const offset = scroller instanceof Window ? scroller.scrollY : scroller.scrollTop;
      const progress = headerProgress(offset);
      element.style.setProperty('--header-p', String(progress));
      setSolid(headerLook(progress).solidBar);
    };
    update();
    scroller.addEventListener('scroll', update, { passive: true });
    return () => scroller.removeEventListener('scroll', update);
  }, []);
  return { root, solid };
}

function PlayButtons({ disabled, onPlay, onShuffle, small }: { disabled: boolean; onPlay: () => void; onShuffle: () => void; small?: boolean }) {
  const size = small ? 'h-9 w-9' : 'h-12 w-12';
  return (
    <>
      <button type="button" aria-label="Shuffle play" disabled={disabled} onClick={onShuffle} className={clsx(size, 'flex items-center justify-center rounded-full text-neutral-200 disabled:opacity-40')}>
        <ShuffleIcon />
      </button>
      <button type="button" aria-label="Play" disabled={disabled} onClick={onPlay} className={clsx(size, 'flex items-center justify-center rounded-full bg-green-500 text-black disabled:opacity-40')}>
        <PlayIcon />
      </button>
    </>
  );
}

export function CollapsingScreen(props: CollapsingScreenProps) {
  const navigate = useNavigate();
  const { root, solid } = useCollapse();
  const coverStyle: CSSProperties = {
    transform: 'scale(calc(1 - 0.5 * var(--header-p, 0)))',
    opacity: 'calc(1 - var(--header-p, 0))',
    transformOrigin: 'center top',
  };
  return (
    <div ref={root} className="pb-4">
      <div
        data-testid="screen-bar"
        data-solid={solid}
        className={clsx('sticky top-0 z-20 flex items-center gap-3 px-2 py-2 transition-colors', solid ? 'bg-neutral-900/95 backdrop-blur' : 'bg-transparent')}
      >
        <button type="button" aria-label="Go back" onClick={() => navigate(-1)} className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-black/40 text-xl">
          ‹
        </button>
        {solid && (
          <>
            <SongCover url={props.cover} size="h-8 w-8" />
            <div className="min-w-0 flex-1">
              <div className="truncate text-sm font-semibold">{props.title}</div>
              <div className="truncate text-xs text-neutral-400">{props.countText}</div>
            </div>
            <PlayButtons small disabled={props.playDisabled} onPlay={props.onPlay} onShuffle={props.onShuffle} />
          </>
        )}
      </div>
      <div className="flex flex-col items-center px-6 pt-2">
        <div style={coverStyle} className="h-52 w-52 shadow-2xl">
          <SongCover url={props.cover} size="h-52 w-52 text-5xl" />
        </div>
        <h1 className="mt-4 w-full text-2xl font-bold">{props.title}</h1>
        {props.subtitle && <p className="w-full text-sm text-neutral-300">{props.subtitle}</p>}
        {props.description && <p className="mt-1 w-full text-sm text-neutral-400">{props.description}</p>}
        <p className="mt-1 w-full text-xs text-neutral-400">{props.countText}</p>
        <div className={clsx('mt-3 flex w-full items-center gap-2 transition-opacity', solid && 'opacity-30')}>
          <div className="flex flex-1 items-center gap-2">{props.actions}</div>
          <PlayButtons disabled={props.playDisabled} onPlay={props.onPlay} onShuffle={props.onShuffle} />
        </div>
      </div>
      <div className="mt-4">{props.children}</div>
    </div>
  );
}

export function countText(count: number) {
  return `${count} ${count === 1 ? 'song' : 'songs'}`;
}
