import clsx from 'clsx';
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { DragHandleIcon, PinIcon } from '../../../components/icons';
import { computePlaylistReorder, isPinned } from '../../../lib/playlistReorder';
import { useReorderPlaylists } from '../../../lib/queries';
import type { PlaylistCard } from '../../../lib/types';
import { SongCover } from '../SheetPanel';

// The library's playlists, reordered by drag and drop as in the desktop
// sidebar: pinned playlists stay on top and neither move nor take drops.
export function LibraryPlaylistList({ playlists }: { playlists: PlaylistCard[] }) {
  const navigate = useNavigate();
  const reorder = useReorderPlaylists();
  const [dragged, setDragged] = useState<string | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const finish = () => {
    setDragged(null);
    setTarget(null);
  };
  const drop = (toId: string) => {
    const computed = dragged ? computePlaylistReorder(playlists, dragged, toId) : null;
    if (dragged && computed) {
      reorder.mutate({ fromId: dragged, toId, newPosition: computed.newPosition, snapshot: playlists, nextPlaylists: computed.playlists });
    }
    finish();
  };

  return (
    <ul>
      {playlists.map((playlist) => {
        const pinned = isPinned(playlist);
        return (
          <li
            key={playlist.id}
            draggable={!pinned}
            title={pinned ? 'Pinned playlists stay on top' : 'Drag to reorder playlists'}
            data-playlist-id={playlist.id}
            onDragStart={(event) => {
              if (pinned) return;
              event.dataTransfer.effectAllowed = 'move';
              event.dataTransfer.setData('text/plain', playlist.id);
              setDragged(playlist.id);
            }}
            onDragOver={(event) => {
              if (pinned) return;
              event.preventDefault();
              setTarget(playlist.id);
            }}
            onDrop={(event) => {
              event.preventDefault();
              if (!pinned) drop(playlist.id);
              else finish();
            }}
            onDragEnd={finish}
            className={clsx(dragged !== null && target === playlist.id && dragged !== playlist.id && 'ring-1 ring-green-500')}
          >
            <button type="button" onClick={() => navigate(`/playlist/${encodeURIComponent(playlist.id)}`)} className="flex w-full items-center gap-3 px-4 py-2 text-left">
              <SongCover url={playlist.coverUrl} />
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm text-white">{playlist.name}</span>
                <span className="block truncate text-xs text-neutral-400">Playlist - {playlist.songCount} songs</span>
              </span>
              {pinned ? <PinIcon className="h-4 w-4 text-neutral-500" /> : <DragHandleIcon className="h-4 w-4 text-neutral-600" />}
            </button>
          </li>
        );
      })}
    </ul>
  );
}
