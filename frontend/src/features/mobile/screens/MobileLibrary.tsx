import clsx from 'clsx';
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { PlusIcon, SettingsIcon } from '../../../components/icons';
import { useAlbums, useCreatePlaylist, useLibraryCollections } from '../../../lib/queries';
import { LoadError } from '../../../components/LoadError';
import type { AlbumCard } from '../../../lib/types';
import { CreatePlaylistSheet } from '../CreatePlaylistSheet';
import type { MobileOperations } from '../mobileOperations';
import { SongCover } from '../SheetPanel';
import { LibraryPlaylistList } from './LibraryPlaylistList';

type LibraryTab = 'playlists' | 'albums';

function AlbumRows({ albums }: { albums: AlbumCard[] }) {
  const navigate = useNavigate();
  return (
    <ul>
      {albums.map((album, index) => (
        <li key={album.id ?? `${album.album}-${index}`}>
          <button type="button" onClick={() => album.id && navigate(`/album/${encodeURIComponent(album.id)}`)} className="flex w-full items-center gap-3 px-4 py-2 text-left">
            <SongCover url={album.coverUrl} />
            <span className="min-w-0 flex-1">
              <span className="block truncate text-sm text-white">{album.album || 'Unknown Album'}</span>
              <span className="block truncate text-xs text-neutral-400">
                {album.artist || 'Unknown Artist'} - {album.songCount} songs
              </span>
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function PlaylistsTab({ onCreate }: { onCreate: () => void }) {
  const collections = useLibraryCollections();
  if (collections.isLoading) return <p className="px-4 text-sm text-neutral-400">Loading playlists...</p>;
  if (collections.isError) return <LoadError error={collections.error} className="px-4" />;
  const playlists = collections.data?.playlists ?? [];
  const albums = collections.data?.albums ?? [];
  if (playlists.length === 0 && albums.length === 0) {
    return (
      <div className="px-6 py-12 text-center">
        <p className="mb-4 text-neutral-300">No playlists or saved albums yet</p>
        <button type="button" onClick={onCreate} className="rounded-full bg-white px-5 py-2 text-sm font-semibold text-black">
          Create your first playlist
        </button>
      </div>
    );
  }
  return (
    <>
      {playlists.length > 0 && (
        <section aria-label="Playlists" className="mb-4">
          <h2 className="px-4 pb-1 text-sm font-semibold text-neutral-400">Playlists</h2>
          <LibraryPlaylistList playlists={playlists} />
        </section>
      )}
      {albums.length > 0 && (
        <section aria-label="Saved Albums">
          <h2 className="px-4 pb-1 text-sm font-semibold text-neutral-400">Saved Albums</h2>
          <AlbumRows albums={albums} />
        </section>
      )}
    </>
  );
}

function AlbumsTab() {
  const albums = useAlbums();
  if (albums.isLoading) return <p className="px-4 text-sm text-neutral-400">Loading albums...</p>;
  if (albums.isError) return <LoadError error={albums.error} className="px-4" />;
  const list = albums.data ?? [];
  if (list.length === 0) return <p className="px-4 py-12 text-center text-neutral-300">No albums found</p>;
  return <AlbumRows albums={list} />;
}

export default function MobileLibrary(_props: { ops: MobileOperations }) {
  const navigate = useNavigate();
  const createPlaylist = useCreatePlaylist();
  const [tab, setTab] = useState<LibraryTab>('playlists');
  const [creating, setCreating] = useState(false);

  const create = async (name: string) => {
    try {
      await createPlaylist.mutateAsync(name);
      return true;
    } catch (error) {
      console.error('Failed to create playlist:', error);
      return false;
    }
  };
  const tabButton = (value: LibraryTab, text: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={tab === value}
      onClick={() => setTab(value)}
      className={clsx('rounded-full px-4 py-1.5 text-sm', tab === value ? 'bg-green-500 text-black' : 'bg-neutral-800 text-white')}
    >
      {text}
    </button>
  );

  return (
    <div className="pb-4">
      <header className="flex items-center justify-between px-4 pb-3 pt-2">
        <h1 className="text-2xl font-bold">Your Library</h1>
        <div className="flex gap-1">
          <button type="button" aria-label="Create playlist" title="Create playlist" onClick={() => setCreating(true)} className="p-2 text-neutral-300">
            <PlusIcon />
          </button>
          <button type="button" aria-label="Settings" title="Settings" onClick={() => navigate('/settings')} className="p-2 text-neutral-300">
            <SettingsIcon />
          </button>
        </div>
      </header>
      <div role="tablist" className="mb-3 flex gap-2 px-4">
        {tabButton('playlists', 'Playlists')}
        {tabButton('albums', 'Albums')}
      </div>
      {tab === 'playlists' ? <PlaylistsTab onCreate={() => setCreating(true)} /> : <AlbumsTab />}
      {creating && <CreatePlaylistSheet onClose={() => setCreating(false)} onCreate={create} />}
    </div>
  );
}
