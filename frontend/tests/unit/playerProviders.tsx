import type { ReactNode } from 'react';
import { UserPreferencesProvider } from '../../src/contexts/UserPreferencesProvider';
import { PlaybackEngineProvider } from '../../src/features/player/PlaybackEngineProvider';
import { PlaybackSessionProvider } from '../../src/features/sync/PlaybackSessionProvider';
import { testQueryClient, withAuth } from './helpers';

// The providers a signed-in player lives in, as the app nests them: the
// preferences, the engine and the synced session, on a fresh query client.
export function withPlayerProviders() {
  const Auth = withAuth(testQueryClient());
  return function Wrapper({ children }: { children: ReactNode }) {
    return (
      <Auth>
        <UserPreferencesProvider>
          <PlaybackEngineProvider>
            <PlaybackSessionProvider>{children}</PlaybackSessionProvider>
          </PlaybackEngineProvider>
        </UserPreferencesProvider>
      </Auth>
    );
  };
}
