import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { Suspense, type ErrorInfo, type ReactNode } from 'react';
import { BrowserRouter } from 'react-router-dom';
import { FlaggedProvider } from '../contexts/FlaggedProvider';
import { PlaylistProvider } from '../contexts/PlaylistProvider';
import { UndoToastProvider } from '../contexts/UndoToastProvider';
import { UserPreferencesProvider } from '../contexts/UserPreferencesProvider';
import { AuthProvider } from '../features/auth/AuthProvider';
import { PlaybackEngineProvider } from '../features/player/PlaybackEngineProvider';
import { PlaybackSessionProvider } from '../features/sync/PlaybackSessionProvider';
import { App, pageLoadingText } from './App';
import { ComposeProviders, type ProviderComponent } from './ComposeProviders';
import { ErrorBoundary } from './ErrorBoundary';
import { MobileApp } from './pages';
import { useRefetchWhenBack } from '../lib/offline/useRefetchWhenBack';
import { useIsMobile } from './useIsMobile';

function Router({ children }: { children: ReactNode }) {
  return <BrowserRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>{children}</BrowserRouter>;
}

// Outermost first.
export const rootProviders: ProviderComponent[] = [
  Router,
  AuthProvider,
  UserPreferencesProvider,
  PlaybackEngineProvider,
  FlaggedProvider,
  PlaybackSessionProvider,
  UndoToastProvider,
];

// The phone layout has no create-playlist dialog.
const noPlaylistRequest = () => Promise.resolve(null);

function Layout() {
  useRefetchWhenBack();
  const mobile = useIsMobile();
  if (!mobile) return <App />;
  return (
    <PlaylistProvider requestPlaylist={noPlaylistRequest}>
      <Suspense fallback={<div className="p-8 text-sm text-neutral-400">{pageLoadingText}</div>}>
        <MobileApp />
      </Suspense>
    </PlaylistProvider>
  );
}

function logBoundaryError(error: Error, info: ErrorInfo) {
  console.error('ReactErrorBoundary', error, info.componentStack);
}

export function Root({ queryClient }: { queryClient: QueryClient }) {
  return (
    <ErrorBoundary onError={logBoundaryError}>
      <QueryClientProvider client={queryClient}>
        <ComposeProviders providers={rootProviders}>
          <Layout />
        </ComposeProviders>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
