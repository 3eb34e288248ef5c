import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { Suspense, useCallback, useMemo, useState } from 'react';
import { Route, Routes } from 'react-router-dom';
import { AdministratorsOnly } from '../components/AdministratorsOnly';
import { EditSongDialog, type SongMetadataChanges } from '../components/EditSongDialog';
import { PlaylistProvider, type PlaylistRequestOptions } from '../contexts/PlaylistProvider';
import { SongActionsProvider, type SongActions } from '../contexts/SongActionsProvider';
import { useAuth } from '../features/auth/AuthProvider';
import { DesktopPlayback, DesktopQueue, useQueueToggle } from '../features/player/DesktopPlayback';
import { usePlaybackController } from '../features/player/usePlaybackController';
import { updateSongMetadata } from '../lib/api';
import { invalidateAfter } from '../lib/queries/invalidation';
import type { SongItem } from '../lib/types';
import type { PagePlaybackProps } from '../features/catalogue/pagePlayback';
import { AppLayout } from './AppLayout';
import { CreatePlaylistDialog, type PlaylistRequest } from './CreatePlaylistDialog';
import {
  AdminPage,
  AlbumPage,
  ArtistPage,
  DebugErrorPage,
  DebugPage,
  HomePage,
  InsightsPage,
  LibraryPage,
  LoginPage,
  OnboardingPage,
  PlaylistPage,
  RecentPage,
  SearchPage,
  SettingsPage,
} from './pages';
import { RequireAuth } from './RequireAuth';

export const pageLoadingText = 'Loading page...';

function PageLoading() {
  return <div className="p-8 text-sm text-neutral-400">{pageLoadingText}</div>;
}

async function saveSong(client: QueryClient, song: SongItem, changes: SongMetadataChanges) {
  try {
    await updateSongMetadata(song.id, { ...changes });
    await invalidateAfter(client, { kind: 'songMetadataChanged' });
  } catch (error) {
    window.alert(error instanceof Error ? `failed to save song: ${error.message}` : 'failed to save song');
  }
}

function SignedInApp() {
  const { user } = useAuth();
  const [playlistRequest, setPlaylistRequest] = useState<PlaylistRequest | null>(null);
  const [editing, setEditing] = useState<SongItem | null>(null);
  const queryClient = useQueryClient();

  // A second request takes the open dialog over; the first one resolves to null.
  const requestPlaylist = useCallback(
    (options?: PlaylistRequestOptions) =>
      new Promise<string | null>((resolve) => {
        setPlaylistRequest((previous) => {
          previous?.resolve(null);
          return { options, resolve };
        });
      }),
    [],
  );

  const controller = usePlaybackController();
  const queuePanel = useQueueToggle();
  const { addToQueue, addSongsToQueue, playNext } = controller.ops;
  const { playSong } = controller.ops;
  const current = controller.sync.remoteMode ? (controller.sync.remoteState?.currentSong ?? null) : controller.state.currentSong;
  const playing = controller.sync.remoteMode ? !!controller.sync.remoteState?.isPlaying : controller.state.isPlaying;
  const page: PagePlaybackProps = {
    onPlay: (song, list) => playSong(song, list, 'player'),
    onPlayFromSearch: (song, list) => playSong(song, list, 'search'),
    currentSong: current,
    isPlaying: playing,
  };
  const songActions = useMemo<SongActions>(
    () => ({ addToQueue, addSongsToQueue, playNext, editSong: (song) => setEditing(song) }),
    [addToQueue, addSongsToQueue, playNext],
  );

  return (
    <PlaylistProvider requestPlaylist={requestPlaylist}>
      <SongActionsProvider value={songActions}>
        <div className="flex h-full flex-col bg-black text-white">
          <div className="flex min-h-0 flex-1">
          <AppLayout>
            <Suspense fallback={<PageLoading />}>
              <Routes>
                <Route path="/" element={<HomePage {...page} />} />
                <Route path="/search" element={<SearchPage {...page} />} />
                <Route path="/library" element={<LibraryPage {...page} />} />
                <Route path="/recent" element={<RecentPage {...page} />} />
                <Route path="/insights" element={<InsightsPage />} />
                <Route path="/playlist/:id" element={<PlaylistPage {...page} />} />
                <Route path="/album/:album" element={<AlbumPage {...page} />} />
                <Route path="/artist/:artist" element={<ArtistPage {...page} />} />
                <Route path="/admin" element={user?.isAdmin ? <AdminPage /> : <AdministratorsOnly />} />
                <Route path="/debug" element={user?.isAdmin ? <DebugPage /> : <AdministratorsOnly />} />
                <Route path="/debug-errors" element={user?.isAdmin ? <DebugErrorPage /> : <AdministratorsOnly />} />
                <Route path="/settings" element={<SettingsPage user={user} />} />
                <Route path="*" element={null} />
              </Routes>
            </Suspense>
          </AppLayout>
          {queuePanel.open && <DesktopQueue controller={controller} onClose={queuePanel.close} />}
          </div>
          <DesktopPlayback controller={controller} onQueueToggle={queuePanel.toggle} />
        </div>
        {editing && (
          <EditSongDialog
            song={editing}
            onClose={() => setEditing(null)}
            onSave={(changes) => {
              const song = editing;
              setEditing(null);
              void saveSong(queryClient, song, changes);
            }}
          />
        )}
        {playlistRequest && (
          <CreatePlaylistDialog request={playlistRequest} onDone={() => setPlaylistRequest(null)} />
        )}
      </SongActionsProvider>
    </PlaylistProvider>
  );
}

export function App() {
  return (
    <Routes>
      <Route
        path="/login"
        element={
          <Suspense fallback={null}>
            <LoginPage />
          </Suspense>
        }
      />
      <Route
        path="/onboarding"
        element={
          <Suspense fallback={null}>
            <OnboardingPage />
          </Suspense>
        }
      />
      <Route
        path="/*"
        element={
          <RequireAuth>
            <SignedInApp />
          </RequireAuth>
        }
      />
    </Routes>
  );
}
