import { useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { AlbumIcon, ChevronRightIcon, PlayIcon } from '../../components/icons';
import { useContextMenu } from '../../components/contextMenu';
import type { AlbumCard } from '../../lib/types';
import { useAlbumMenu } from '../menus/useAlbumMenu';

export const scrollShare = 0.8;
export const endSlackPx = 10;

// Which arrows can move the strip further.
export function arrowStates(offset: number, contentWidth: number, visibleWidth: number) {
  return { left: offset > 0, right: offset < contentWidth - visibleWidth - endSlackPx };
}

export function SectionRow({ title, children }: { title: ReactNode; children: ReactNode }) {
  const strip = useRef<HTMLDivElement>(null);
  const [arrows, setArrows] = useState({ left: false, right: true });
  const scrollBy = (direction: number) => {
    const element = strip.current;
    if (!element) return;
    element.scrollBy({ left: direction * element.clientWidth * scrollShare, behavior: 'smooth' });
  };
  const arrow = 'rounded-full bg-neutral-800 p-1.5 text-neutral-300 hover:text-white disabled:opacity-30';
  return (
    <section className="mb-8">
      <div className="mb-3 flex items-center justify-between">
        <h2 className="text-xl font-bold">{title}</h2>
        <div className="flex gap-2">
          <button type="button" aria-label="Scroll left" disabled={!arrows.left} onClick={() => scrollBy(-1)} className={arrow}>
            <ChevronRightIcon className="h-4 w-4 rotate-180" />
          </button>
          <button type="button" aria-label="Scroll right" disabled={!arrows.right} onClick={() => scrollBy(1)} className={arrow}>
            <ChevronRightIcon className="h-4 w-4" />
          </button>
        </div>
      </div>
      <div
        ref={strip}
        onScroll={(event) => {
          const element = event.currentTarget;
          setArrows(arrowStates(element.scrollLeft, element.scrollWidth, element.clientWidth));
        }}
        className="flex gap-3 overflow-x-auto scroll-smooth pb-2"
      >
        {children}
      </div>
    </section>
  );
}

export function albumPath(album: AlbumCard) {
  return `/album/${encodeURIComponent(album.id ?? '')}`;
}

export function songCountLabel(count: number) {
  return `${count} song${count === 1 ? '' : 's'}`;
}

export function AlbumTile({
  album,
  onPlay,
  onContextMenu,
}: {
  album: AlbumCard;
  onPlay?: (album: AlbumCard) => void;
  onContextMenu?: (event: MouseEvent) => void;
}) {
  const menu = useContextMenu();
  const albumMenu = useAlbumMenu();
  const openMenu = onContextMenu ?? ((event: MouseEvent) => album.id && menu.open(albumMenu(album), event));
  return (
    <div onContextMenu={openMenu} className="group w-40 shrink-0 rounded-lg p-2 hover:bg-neutral-800/60">
      {menu.portal}
      <Link
        to={albumPath(album)}
        aria-label={album.album || 'Unknown Album'}
        className="relative block aspect-square w-full overflow-hidden rounded bg-neutral-800"
      >
        {album.coverUrl ? (
          <img src={album.coverUrl} alt="" loading="lazy" className="h-full w-full object-cover" />
        ) : (
          <span className="flex h-full w-full items-center justify-center text-neutral-500" data-testid="album-placeholder">
            <AlbumIcon className="h-1/3 w-1/3" />
          </span>
        )}
        {onPlay && (
          <button
            type="button"
            aria-label={`Play ${album.album || 'Unknown Album'}`}
            onClick={(event) => {
              event.preventDefault();
              event.stopPropagation();
              onPlay(album);
            }}
            className="absolute bottom-2 right-2 rounded-full bg-green-500 p-2 text-black opacity-0 shadow group-hover:opacity-100 focus:opacity-100"
          >
            <PlayIcon className="h-4 w-4" />
          </button>
        )}
      </Link>
      <Link to={albumPath(album)} className="mt-2 block">
        <span className="block truncate text-sm text-white">{album.album || 'Unknown Album'}</span>
        <span className="block truncate text-xs text-neutral-400">
          {album.artist || 'Unknown Artist'} - {songCountLabel(album.songCount)}
        </span>
      </Link>
    </div>
  );
}
