import { useVirtualizer } from '@tanstack/react-virtual';
import clsx from 'clsx';
import { memo, useCallback, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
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
// The keys a focused row answers: the arrows (and Home, End) move between
// rows, Enter plays, the context-menu key or Shift+F10 opens the row's menu.
export type RowKey = { move: 'next' | 'previous' | 'first' | 'last' } | { play: true } | { menu: true };

export function rowKey(event: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'altKey' | 'ctrlKey' | 'metaKey'>): RowKey | null {
  if (event.altKey || event.ctrlKey || event.metaKey) return null;
  if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) return { menu: true };
  if (event.shiftKey) return null;
  switch (event.key) {
    case 'ArrowDown':
      return { move: 'next' };
    case 'ArrowUp':
      return { move: 'previous' };
    case 'Home':
      return { move: 'first' };
    case 'End':
      return { move: 'last' };
    case 'Enter':
      return { play: true };
    default:
      return null;
  }
}

interface RowKeys {
  // The row that takes the list's one tab stop.
  tabStop: number;
  onFocusRow: (index: number) => void;
  onRowKey: (event: KeyboardEvent<HTMLElement>, index: number, song: SongItem) => void;
}

const SongRow = memo(function SongRow({
  song,
  index,
  current,
  isPlaying,
  onPlay,
  onRemove,
  onContextMenu,
  tabStop,
  onFocusRow,
  onRowKey,
}: {
  song: SongItem;
  index: number;
  current: boolean;
  isPlaying: boolean;
  onPlay: (song: SongItem) => void;
  onRemove?: (songId: string) => void;
  onContextMenu: (event: MouseEvent, song: SongItem) => void;
  tabStop: boolean;
  onFocusRow: RowKeys['onFocusRow'];
  onRowKey: RowKeys['onRowKey'];
}) {
  const playable = song.playable !== false;
  return (
    <div
      role="row"
      tabIndex={tabStop ? 0 : -1}
      data-row-index={index}
      aria-current={current || undefined}
      onClick={() => playable && onPlay(song)}
      onContextMenu={(event) => onContextMenu(event, song)}
      onFocus={(event) => {
        if (event.target === event.currentTarget) onFocusRow(index);
      }}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget) onRowKey(event, index, song);
      }}
      className={clsx(
        columns(!!onRemove),
        'group h-14 cursor-default rounded text-sm outline-none hover:bg-neutral-800/60 focus-visible:ring-1 focus-visible:ring-green-500',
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

function rowPoint(row: HTMLElement) {
  const rect = row.getBoundingClientRect();
  return { x: rect.left + 48, y: rect.top + rect.height / 2 };
}

function useScrollParent(element: HTMLElement | null) {
  const [parent, setParent] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    let node = element?.parentElement ?? null;
    while (node && !/(auto|scroll)/.test(getComputedStyle(node).overflowY)) node = node.parentElement;
    setParent(node ?? document.scrollingElement as HTMLElement | null);
  }, [element]);
  return parent;
}

type RowsProps = SongListProps &
  Omit<RowKeys, 'tabStop'> & {
    focusIndex: number;
    onContextMenu: (event: MouseEvent, song: SongItem) => void;
    scrollTo: { current: ((index: number) => void) | null };
    focusPending: () => void;
  };

function VirtualRows(props: RowsProps) {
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
  props.scrollTo.current = (index) => virtualizer.scrollToIndex(index);
  // A row moved to by the keyboard may only now be in view.
  const { focusPending } = props;
  useLayoutEffect(() => focusPending());
  const items = virtualizer.getVirtualItems();
  // The list's tab stop stays on a row that is there to take it.
  const tabStop = items.some((item) => item.index === props.focusIndex) ? props.focusIndex : (items[0]?.index ?? -1);
  return (
    <div ref={attach} role="rowgroup" style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
      {items.map((item) => {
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
              tabStop={item.index === tabStop}
              onFocusRow={props.onFocusRow}
              onRowKey={props.onRowKey}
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
  const openMenuAt = (song: SongItem, at: { x: number; y: number }) => menu.open(songMenu(song), at);
  const openMenu = (event: MouseEvent, song: SongItem) => {
    // The menu key gives the event no useful point: the menu goes to the row.
    if (event.button !== 2 && event.currentTarget instanceof HTMLElement && event.currentTarget === document.activeElement) {
      event.preventDefault();
      openMenuAt(song, rowPoint(event.currentTarget));
      return;
    }
    menu.open(songMenu(song), event);
  };

  const table = useRef<HTMLDivElement>(null);
  const [focusIndex, setFocusIndex] = useState(0);
  const pendingFocus = useRef<number | null>(null);
  const scrollTo = useRef<((index: number) => void) | null>(null);
  const focusPending = useCallback(() => {
    const index = pendingFocus.current;
    if (index === null) return;
    const row = table.current?.querySelector<HTMLElement>(`[data-row-index="${index}"]`);
    if (!row) return;
    pendingFocus.current = null;
    row.focus({ preventScroll: false });
  }, []);
  useLayoutEffect(() => focusPending());

  const latestPlay = useRef(onPlay);
  latestPlay.current = onPlay;
  const latestMenu = useRef(openMenuAt);
  latestMenu.current = openMenuAt;
  const count = songs.length;
  const onRowKey = useCallback(
    (event: KeyboardEvent<HTMLElement>, index: number, song: SongItem) => {
      const key = rowKey(event);
      if (!key) return;
      event.preventDefault();
      if ('play' in key) {
        if (song.playable !== false) latestPlay.current(song);
        return;
      }
      if ('menu' in key) {
        latestMenu.current(song, rowPoint(event.currentTarget));
        return;
      }
      const targets = { next: Math.min(count - 1, index + 1), previous: Math.max(0, index - 1), first: 0, last: count - 1 };
      const target = targets[key.move];
      if (target === index) return;
      pendingFocus.current = target;
      setFocusIndex(target);
      scrollTo.current?.(target);
      focusPending();
    },
    [count, focusPending],
  );
  const tabStop = focusIndex < count ? focusIndex : 0;
  const keys = { onFocusRow: setFocusIndex, onRowKey };

  return (
    <div ref={table} role="table" aria-label="Songs" className="w-full">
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
        <VirtualRows {...props} {...keys} focusIndex={tabStop} onContextMenu={openMenu} scrollTo={scrollTo} focusPending={focusPending} />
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
              tabStop={index === tabStop}
              {...keys}
            />
          ))}
        </div>
      )}
      {menu.portal}
    </div>
  );
}
