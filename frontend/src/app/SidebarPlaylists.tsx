import clsx from 'clsx';
import { useState } from 'react';
import { Link, useLocation } from 'react-router-dom';
import { DragHandleIcon, MusicIcon, PinIcon } from '../components/icons';
import { usePlaylistContext } from '../contexts/PlaylistProvider';
import { isPinned } from '../lib/playlistReorder';
import type { PlaylistCard } from '../lib/types';

export function songCountText(count: number) {
  return `${count} ${count === 1 ? 'song' : 'songs'}`;
}

export function Cover({ url }: { url?: string }) {
  if (!url) {
    return (
      <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded bg-neutral-800 text-neutral-500">
        <MusicIcon className="h-4 w-4" />
      </div>
    );
  }
  return <img src={url} alt="" loading="lazy" className="h-10 w-10 shrink-0 rounded object-cover" />;
}

function PlaylistRow({
  playlist,
  active,
  dropTarget,
  onDragStart,
  onDragOver,
  onDrop,
  onDragEnd,
}: {
  playlist: PlaylistCard;
  active: boolean;
  dropTarget: boolean;
  onDragStart: () => void;
  onDragOver: () => void;
  onDrop: () => void;
  onDragEnd: () => void;
}) {
  const pinned = isPinned(playlist);
  return (
    <li
      draggable={!pinned}
      title={pinned ? 'Pinned playlists stay on top' : 'Drag to reorder playlists'}
      data-playlist-id={playlist.id}
      onDragStart={(event) => {
        if (pinned) return;
        event.dataTransfer.effectAllowed = 'move';
        event.dataTransfer.setData('text/plain', playlist.id);
        onDragStart();
      }}
      onDragOver={(event) => {
        if (pinned) return;
        event.preventDefault();
        onDragOver();
      }}
      onDrop={(event) => {
        event.preventDefault();
        onDrop();
      }}
      onDragEnd={onDragEnd}
      className={clsx('rounded-md', dropTarget && 'ring-1 ring-green-500')}
    >
      <Link
        to={`/playlist/${encodeURIComponent(playlist.id)}`}
        className={clsx(
          'group flex items-center gap-3 rounded-md px-2 py-1.5',
          active ? 'bg-neutral-800' : 'hover:bg-neutral-900',
        )}
      >
        <Cover url={playlist.coverUrl} />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm text-white">{playlist.name}</span>
          <span className="block truncate text-xs text-neutral-400">{songCountText(playlist.songCount)}</span>
        </span>
        {pinned ? (
          <PinIcon className="h-4 w-4 text-neutral-500" />
        ) : (
          <DragHandleIcon className="h-4 w-4 cursor-grab text-neutral-600 opacity-0 group-hover:opacity-100" />
        )}
      </Link>
    </li>
  );
}

export function SidebarPlaylists() {
  const { playlists, reorderPlaylists } = usePlaylistContext();
  const { pathname } = useLocation();
  const [dragged, setDragged] = useState<string | null>(null);
  const [target, setTarget] = useState<string | null>(null);

  const finish = () => {
    setDragged(null);
    setTarget(null);
  };

  return (
    <ul className="space-y-0.5">
      {playlists.map((playlist) => (
        <PlaylistRow
          key={playlist.id}
          playlist={playlist}
          active={pathname === `/playlist/${encodeURIComponent(playlist.id)}`}
          dropTarget={dragged !== null && target === playlist.id && dragged !== playlist.id}
          onDragStart={() => setDragged(playlist.id)}
          onDragOver={() => setTarget(playlist.id)}
          onDrop={() => {
            if (dragged && dragged !== playlist.id && !isPinned(playlist)) void reorderPlaylists(dragged, playlist.id);
            finish();
          }}
          onDragEnd={finish}
        />
      ))}
    </ul>
  );
}
