import { useVirtualizer } from '@tanstack/react-virtual';
import clsx from 'clsx';
import { memo, useCallback, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { useContextMenu } from '../../components/contextMenu';
import { CloseIcon, PlayIcon } from '../../components/icons';
import { formatDuration } from '../../lib/format';
import type { SongItem } from '../../lib/types';
import { useSongMenu } from '../menus/useSongMenu';

// Lists longer than this render only the rows in view: the library's first
// page of 50 already does, so its later pages add no rows to the page.
export const virtualizeAfter = 40;
export const rowHeightPx = 56;

export interface SongListProps {
  songs: SongItem[];
  currentSong: SongItem | null;
  isPlaying: boolean;
  onPlay: (song: SongItem) => void;
  onRemove?: (songId: string) => void;
  albumCtx?: string;
}

const columns = (removable: boolean) =>
  clsx(
    'grid items-center gap-4 px-4',
    removable
      ? 'grid-cols-[2.5rem_1fr_4rem_2rem] md:grid-cols-[2.5rem_2fr_1fr_4rem_2rem] lg:grid-cols-[2.5rem_2fr_1fr_1fr_4rem_2rem]'
      : 'grid-cols-[2.5rem_1fr_4rem] md:grid-cols-[2.5rem_2fr_1fr_4rem] lg:grid-cols-[2.5rem_2fr_1fr_1fr_4rem]',
  );

function Equaliser() {
  return (
    <span aria-label="Playing" className="flex h-4 items-end gap-0.5">
      {[0, 150, 300].map((delay) => (
        <span key={delay} className="w-1 animate-pulse bg-green-400" style={{ height: '100%', animationDelay: `${delay}ms` }} />
      ))}
    </span>
  );
}

// Memoised: while a long list scrolls, the rows that stay in view keep their
// props and are not rendered again.
const SongRow = memo(function SongRow({
  song,
  index,
  current,
  isPlaying,
  onPlay,
  onRemove,
  onContextMenu,
}: {
  song: SongItem;
  index: number;
  current: boolean;
  isPlaying: boolean;
  onPlay: (song: SongItem) => void;
  onRemove?: (songId: string) => void;
  onContextMenu: (event: MouseEvent, song: SongItem) => void;
}) {
  const playable = song.playable !== false;
  return (
    <div
      role="row"
      aria-current={current || undefined}
      onClick={() => playable && onPlay(song)}
      onContextMenu={(event) => onContextMenu(event, song)}
      className={clsx(
        columns(!!onRemove),
        'group h-14 cursor-default rounded text-sm hover:bg-neutral-800/60',
        !playable && 'opacity-40',
        current && 'bg-neutral-800/80',
      )}
    >
      <span role="cell" className="flex justify-end text-neutral-400 tabular-nums">
        {current && isPlaying ? (
          <Equaliser />
        ) : (
          <>
            <span className={clsx(current && 'text-green-400', playable && 'group-hover:hidden')}>{index + 1}</span>
            {playable && <PlayIcon className="hidden h-4 w-4 text-white group-hover:block" />}
          </>
        )}
      </span>
      <span role="cell" className="min-w-0">
        <span className={clsx('block truncate', current ? 'text-green-400' : 'text-white')}>
          {song.title || 'Unknown Title'}
        </span>
        <span className="block truncate text-xs text-neutral-400 md:hidden">{song.artist || 'Unknown Artist'}</span>
      </span>
      <span role="cell" className="hidden truncate text-neutral-400 md:block">
        {song.artist || 'Unknown Artist'}
      </span>
      <span role="cell" className="hidden truncate text-neutral-400 lg:block">
        {song.album || '—'}
      </span>
      <span role="cell" className="text-right text-neutral-400 tabular-nums">
        {song.duration > 0 ? formatDuration(song.duration) : '—'}
      </span>
      {onRemove && (
        <span role="cell">
          <button
            type="button"
            title="Remove from playlist"
            aria-label="Remove from playlist"
            onClick={(event) => {
              event.stopPropagation();
              onRemove(song.id);
            }}
            className="rounded p-1 text-neutral-400 opacity-0 hover:text-white group-hover:opacity-100 focus:opacity-100"
          >
            <CloseIcon className="h-4 w-4" />
          </button>
        </span>
      )}
    </div>
  );
});

function useScrollParent(element: HTMLElement | null) {
  const [parent, setParent] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    let node = element?.parentElement ?? null;
    while (node && !/(auto|scroll)/.test(getComputedStyle(node).overflowY)) node = node.parentElement;
    setParent(node ?? document.scrollingElement as HTMLElement | null);
  }, [element]);
  return parent;
}

function VirtualRows(props: SongListProps & { onContextMenu: (event: MouseEvent, song: SongItem) => void }) {
  const body = useRef<HTMLDivElement>(null);
  const [bodyElement, setBodyElement] = useState<HTMLDivElement | null>(null);
  const scrollParent = useScrollParent(bodyElement);
  const attach = useCallback((element: HTMLDivElement | null) => {
    (body as { current: HTMLDivElement | null }).current = element;
    setBodyElement(element);
  }, []);
  // Measured after each commit rather than while rendering: a read during
  // render forces a layout of the old rows that the commit then throws away.
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    if (!bodyElement || !scrollParent) return;
    const measured = bodyElement.getBoundingClientRect().top - scrollParent.getBoundingClientRect().top + scrollParent.scrollTop;
    setOffset((previous) => (previous === measured ? previous : measured));
  });
  const virtualizer = useVirtualizer({
    count: props.songs.length,
    getScrollElement: () => scrollParent,
    estimateSize: () => rowHeightPx,
    overscan: 8,
    scrollMargin: offset,
    initialRect: { width: 1000, height: 800 },
  });
  return (
    <div ref={attach} role="rowgroup" style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
      {virtualizer.getVirtualItems().map((item) => {
        const song = props.songs[item.index];
        return (
          <div
            key={item.key}
            style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${item.start - offset}px)` }}
          >
            <SongRow
              song={song}
              index={item.index}
              current={props.currentSong?.id === song.id}
              isPlaying={props.isPlaying}
              onPlay={props.onPlay}
              onRemove={props.onRemove}
              onContextMenu={props.onContextMenu}
            />
          </div>
        );
      })}
    </div>
  );
}

export function SongList(props: SongListProps) {
  const { songs, currentSong, isPlaying, onPlay, onRemove, albumCtx } = props;
  const menu = useContextMenu();
  const songMenu = useSongMenu({
    removeFromPlaylist: onRemove ? (song) => onRemove(song.id) : undefined,
    albumCtx,
  });
  const openMenu = (event: MouseEvent, song: SongItem) => menu.open(songMenu(song), event);
  return (
    <div role="table" aria-label="Songs" className="w-full">
      <div role="row" className={clsx(columns(!!onRemove), 'hidden h-9 border-b border-neutral-800 text-xs uppercase text-neutral-500 sm:grid')}>
        <span role="columnheader" className="text-right">
          #
        </span>
        <span role="columnheader">Title</span>
        <span role="columnheader" className="hidden md:block">
          Artist
        </span>
        <span role="columnheader" className="hidden lg:block">
          Album
        </span>
        <span role="columnheader" className="text-right">
          Duration
        </span>
        {onRemove && <span role="columnheader" />}
      </div>
      {songs.length > virtualizeAfter ? (
        <VirtualRows {...props} onContextMenu={openMenu} />
      ) : (
        <div role="rowgroup">
          {songs.map((song, index) => (
            <SongRow
              key={`${song.id}-${index}`}
              song={song}
              index={index}
              current={currentSong?.id === song.id}
              isPlaying={isPlaying}
              onPlay={onPlay}
              onRemove={onRemove}
              onContextMenu={openMenu}
            />
          ))}
        </div>
      )}
      {menu.portal}
    </div>
  );
}
