import { Suspense, useEffect, useMemo, type ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';
import { RequireAuth } from '../../app/RequireAuth';
import { AdminPage, LoginPage, OnboardingPage } from '../../app/pages';
import { SongActionsProvider, type SongActions } from '../../contexts/SongActionsProvider';
import { useAuth } from '../auth/AuthProvider';
import { usePlaybackEngine } from '../player/PlaybackEngineProvider';
import { FullPlayer } from './FullPlayer';
import { MiniPlayer } from './MiniPlayer';
import type { MobileOperations } from './mobileOperations';
import MobileAlbum from './screens/MobileAlbum';
import MobileHome from './screens/MobileHome';
import MobileLibrary from './screens/MobileLibrary';
import MobilePlaylist from './screens/MobilePlaylist';
import MobileSearch from './screens/MobileSearch';
import MobileSettings from './screens/MobileSettings';
import { TabBar } from './TabBar';
import { useFullPlayerHistory } from './useFullPlayerHistory';
import { useMobileEngine } from './useMobileEngine';
import { useMobilePlayback } from './useMobilePlayback';
import { useSleepTimer } from './useSleepTimer';
import { OfflineNote } from '../../components/OfflineNote';
import { SignInLapseNote } from '../../components/SignInLapseNote';
import { AdministratorsOnly } from '../../components/AdministratorsOnly';

export const adminLoadingText = 'Loading admin page...';

function AdminRoute() {
  const { user } = useAuth();
  if (!user?.isAdmin) return <AdministratorsOnly />;
  return (
    <Suspense fallback={<div className="p-6 text-sm text-neutral-400">{adminLoadingText}</div>}>
      <AdminPage />
    </Suspense>
  );
}

export function MobileRoutes({ ops }: { ops: MobileOperations }) {
  return (
    <Routes>
      <Route path="/" element={<MobileHome ops={ops} />} />
      <Route path="/search" element={<MobileSearch ops={ops} />} />
      <Route path="/library" element={<MobileLibrary ops={ops} />} />
      <Route path="/playlist/:id" element={<MobilePlaylist ops={ops} />} />
      <Route path="/album/:album" element={<MobileAlbum ops={ops} />} />
      <Route path="/artist/:artist" element={<Navigate to="/" replace />} />
      <Route path="/settings" element={<MobileSettings ops={ops} />} />
      <Route path="/admin" element={<AdminRoute />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

// The phone layout: its own queue and player over the shared engine and sync,
// the routed screen in a scrolling area, and the mini player and tabs below.
function MobileShell() {
  const playback = useMobilePlayback();
  const engine = useMobileEngine(playback);
  const { ops: queueOps } = playback;
  const fullPlayer = useFullPlayerHistory();
  const sleep = useSleepTimer({
    audio: engine.player.audioEl,
    routed: engine.routed,
    volume: engine.player.volume,
    muted: engine.player.muted,
    setVolume: engine.player.setVolume,
    isPlaying: engine.isPlaying,
    pause: queueOps.togglePlayPause,
  });

  const song = engine.currentSong;
  const { shown: fullPlayerShown, close: closeFullPlayer } = fullPlayer;
  useEffect(() => {
    if (!song && fullPlayerShown) closeFullPlayer();
  }, [song, fullPlayerShown, closeFullPlayer]);

  const { initPlayback } = usePlaybackEngine();
  const ops = useMemo<MobileOperations>(
    () => ({
      initPlayback,
      playSong: (entry, list) => queueOps.playSong(entry, list, 'player'),
      playFromSearch: (entry, list) => queueOps.playSong(entry, list, 'search'),
      addToQueue: queueOps.addToQueue,
      playNext: queueOps.playNext,
      currentSong: song,
      isPlaying: engine.isPlaying,
    }),
    [initPlayback, queueOps, song, engine.isPlaying],
  );
  const songActions = useMemo<SongActions>(
    () => ({
      addToQueue: queueOps.addToQueue,
      addSongsToQueue: (songs) => songs.forEach(queueOps.addToQueue),
      playNext: queueOps.playNext,
      editSong: () => {},
    }),
    [queueOps],
  );

  return (
    <SongActionsProvider value={songActions}>
      <MobileFrame
        bottom={
          <>
            {song && (
              <MiniPlayer
                song={song}
                engine={engine}
                sync={playback.sync}
                sleepSeconds={sleep.remainingSeconds}
                onOpen={fullPlayer.open}
              />
            )}
            <TabBar />
          </>
        }
        hasSong={!!song}
      >
        <MobileRoutes ops={ops} />
      </MobileFrame>
      <audio ref={engine.audioRef} preload="none" hidden data-testid="audio" />
      {song && fullPlayer.shown && (
        <FullPlayer
          song={song}
          phase={fullPlayer.phase}
          playback={playback}
          engine={engine}
          sleep={sleep}
          onClose={fullPlayer.close}
        />
      )}
    </SongActionsProvider>
  );
}

function MobileFrame({ children, bottom, hasSong }: { children: ReactNode; bottom: ReactNode; hasSong: boolean }) {
  const { logout } = useAuth();
  return (
    <div className="flex h-full flex-col bg-black text-white">
      <main
        className="min-h-0 flex-1 overflow-y-auto"
        style={{ paddingTop: 'max(8px, env(safe-area-inset-top))', paddingBottom: hasSong ? 120 : 56 }}
      >
        <OfflineNote />
        <SignInLapseNote onSignInAgain={() => void logout().catch((error: unknown) => console.error('Sign-out failed:', error))} />
        {children}
      </main>
      <div className="fixed inset-x-0 bottom-0 z-40">{bottom}</div>
    </div>
  );
}

export function MobileAppContent() {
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
            <MobileShell />
          </RequireAuth>
        }
      />
    </Routes>
  );
}

export default MobileAppContent;
