import { Link } from 'react-router-dom';
import { useContextMenu } from '../components/contextMenu';
import { useAlbumMenu } from '../features/menus/useAlbumMenu';
import type { AlbumCard } from '../lib/types';
import { Cover } from './SidebarPlaylists';

export function SidebarAlbums({ albums }: { albums: AlbumCard[] }) {
  const menu = useContextMenu();
  const albumMenu = useAlbumMenu();
  return (
    <>
      <ul className="space-y-0.5">
        {albums.map((album, index) => (
          <li key={album.id ?? `${album.album}-${index}`}>
            <Link
              to={`/album/${encodeURIComponent(album.id ?? '')}`}
              onContextMenu={album.id ? (event) => menu.open(albumMenu(album), event) : undefined}
              className="flex items-center gap-3 rounded-md px-2 py-1.5 hover:bg-neutral-900"
            >
              <Cover url={album.coverUrl} />
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm text-white">{album.album}</span>
                <span className="block truncate text-xs text-neutral-400">
                  {album.artist} · {album.songCount} songs
                </span>
              </span>
            </Link>
          </li>
        ))}
      </ul>
      {menu.portal}
    </>
  );
}
