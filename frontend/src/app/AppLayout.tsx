import { useState, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import {
  AdminIcon,
  HomeIcon,
  InsightsIcon,
  LibraryIcon,
  PlusIcon,
  SearchIcon,
  SettingsIcon,
  SignOutIcon,
} from '../components/icons';
import { LoadError } from '../components/LoadError';
import { OfflineNote } from '../components/OfflineNote';
import { SignInLapseNote } from '../components/SignInLapseNote';
import { usePlaylistContext } from '../contexts/PlaylistProvider';
import { useAuth } from '../features/auth/AuthProvider';
import { useLibraryCollections } from '../lib/queries';
import { SidebarAlbums } from './SidebarAlbums';
import { SidebarLink } from './SidebarLink';
import { SidebarPlaylists } from './SidebarPlaylists';

function GroupHeading({ text }: { text: string }) {
  return <h3 className="px-2 pb-1 pt-3 text-xs font-semibold uppercase tracking-wide text-neutral-500">{text}</h3>;
}

function SidebarLibrary() {
  const { playlists, playlistsError, requestPlaylist } = usePlaylistContext();
  const collections = useLibraryCollections();
  const albums = collections.data?.albums ?? [];
  const failure = playlistsError ?? (collections.isError ? collections.error : null);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center justify-between px-3 pb-2">
        <h2 className="text-sm font-semibold text-neutral-300">Library</h2>
        <button
          type="button"
          title="Create playlist"
          aria-label="Create playlist"
          onClick={() => void requestPlaylist()}
          className="rounded-full p-1 text-neutral-400 hover:bg-neutral-800 hover:text-white"
        >
          <PlusIcon className="h-4 w-4" />
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-1">
        {failure ? (
          <LoadError error={failure} className="px-2 py-2" />
        ) : playlists.length === 0 && albums.length === 0 ? (
          <p className="px-2 py-2 text-sm text-neutral-500">No playlists or saved albums yet</p>
        ) : (
          <>
            {playlists.length > 0 && (
              <section aria-label="Playlists">
                <GroupHeading text="Playlists" />
                <SidebarPlaylists />
              </section>
            )}
            {albums.length > 0 && (
              <section aria-label="Saved Albums">
                <GroupHeading text="Saved Albums" />
                <SidebarAlbums albums={albums} />
              </section>
            )}
          </>
        )}
      </div>
    </div>
  );
}

function SidebarFoot() {
  const { user, logout } = useAuth();
  const [failure, setFailure] = useState<string | null>(null);
  const signOut = async () => {
    setFailure(null);
    try {
      await logout();
    } catch (error) {
      setFailure(`Sign-out failed: ${error instanceof Error ? error.message : String(error)}`);
    }
  };
  return (
    <div className="border-t border-neutral-800 p-3">
      {failure && (
        <p role="alert" className="pb-2 text-xs text-red-400">
          {failure}
        </p>
      )}
      <div className="flex items-center gap-2">
        <Link
          to="/settings"
          title="Settings"
          className="flex min-w-0 flex-1 items-center gap-2 rounded-md px-2 py-1.5 text-sm text-neutral-300 hover:bg-neutral-900 hover:text-white"
        >
          <SettingsIcon className="h-4 w-4 shrink-0" />
          <span className="truncate">{user?.username}</span>
          {user?.isAdmin && (
            <span className="rounded bg-green-500/20 px-1.5 py-0.5 text-[10px] font-semibold uppercase text-green-400">
              Admin
            </span>
          )}
        </Link>
        <button
          type="button"
          title="Sign out"
          aria-label="Sign out"
          onClick={() => void signOut()}
          className="rounded-full p-2 text-neutral-400 hover:bg-neutral-800 hover:text-white"
        >
          <SignOutIcon className="h-4 w-4" />
        </button>
      </div>
    </div>
  );
}

// The desktop shell: the sidebar beside the routed page. A flex child grows
// to its content unless told otherwise (min-w-0): without it one long row of
// covers makes the whole page wider than the window.
export function AppLayout({ children }: { children: ReactNode }) {
  const { user, logout } = useAuth();
  return (
    <div className="flex min-h-0 min-w-0 flex-1">
      <aside className="flex w-64 shrink-0 flex-col border-r border-neutral-900 bg-neutral-950">
        <div className="px-5 pb-4 pt-5 text-xl font-bold tracking-tight">auralcrate</div>
        <nav aria-label="Main" className="space-y-0.5 px-2 pb-4">
          <SidebarLink to="/" icon={<HomeIcon />} label="Home" />
          <SidebarLink to="/search" icon={<SearchIcon />} label="Search" />
          <SidebarLink to="/library" icon={<LibraryIcon />} label="Library" />
          <SidebarLink to="/insights" icon={<InsightsIcon />} label="Insights" />
          {user?.isAdmin && (
            <>
              <hr className="my-2 border-neutral-800" />
              <SidebarLink to="/admin" icon={<AdminIcon />} label="Admin" alsoActiveOn={['/debug']} />
            </>
          )}
        </nav>
        <SidebarLibrary />
        <SidebarFoot />
      </aside>
      <main className="min-w-0 flex-1 overflow-y-auto bg-gradient-to-b from-neutral-900 to-black">
        <OfflineNote />
        <SignInLapseNote onSignInAgain={() => void logout().catch((error: unknown) => console.error('Sign-out failed:', error))} />
        {children}
      </main>
    </div>
  );
}
