import { useQuery, useQueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { fetchUserPreferences, updateUserPreferences } from '../lib/api';
import { userPreferencesKey } from '../lib/queries/queryKeys';
import type { UserPreferences } from '../lib/types';
import { useAuth } from '../features/auth/AuthProvider';
import { useRequiredContext } from './guard';

export const defaultPreferences: UserPreferences = {
  normalizeVolume: false,
  boostQuietSongs: false,
  normalizationEnabled: false,
  targetLufs: -14,
  recEnabled: false,
  recFamiliarity: 0.5,
  recExploration: 0.5,
  recRecency: 0.5,
  listeningMode: 'default',
  recResetAt: 0,
  spotifyEnabled: false,
};

// Changes made within this time of each other are saved in one request.
export const preferenceFlushDelayMs = 450;

export const signedOutPreferenceError = 'Cannot update preferences without an authenticated user';

export interface UserPreferencesValue {
  preferences: UserPreferences;
  loading: boolean;
  updatePreference: <K extends keyof UserPreferences>(key: K, value: UserPreferences[K]) => Promise<UserPreferences>;
  updatePreferences: (changes: Partial<UserPreferences>) => Promise<UserPreferences>;
  refreshPreferences: () => Promise<void>;
}

interface Batch {
  promise: Promise<UserPreferences>;
  resolve: (value: UserPreferences) => void;
  reject: (error: unknown) => void;
}

function newBatch(): Batch {
  let resolve!: (value: UserPreferences) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<UserPreferences>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const UserPreferencesContext = createContext<UserPreferencesValue | null>(null);

export function UserPreferencesProvider({ children }: { children: ReactNode }) {
  const { user, loading: authLoading } = useAuth();
  const queryClient = useQueryClient();
  const [preferences, setPreferences] = useState<UserPreferences>(defaultPreferences);
  const userId = useRef<string | null>(null);
  const pending = useRef<Partial<UserPreferences>>({});
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const batch = useRef<Batch | null>(null);

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  // The stored preferences are a query keyed by the user, so that a change
  // elsewhere (the administrator turning normalisation on) refreshes them.
  const signedInId = !authLoading && user ? user.id : null;
  const stored = useQuery({
    queryKey: userPreferencesKey(signedInId),
    queryFn: () => fetchUserPreferences(),
    enabled: signedInId !== null,
  });

  useEffect(() => {
    if (authLoading) return;
    userId.current = user?.id ?? null;
    if (!user) {
      // Unsent changes are dropped.
      pending.current = {};
      cancelTimer();
      batch.current = null;
      setPreferences(defaultPreferences);
    }
  }, [authLoading, user]);

  const { data: storedReply, dataUpdatedAt } = stored;
  useEffect(() => {
    if (!storedReply || signedInId === null || userId.current !== signedInId) return;
    // Changes not yet sent stay as the user set them.
    setPreferences({ ...defaultPreferences, ...storedReply, ...pending.current });
  }, [storedReply, dataUpdatedAt, signedInId]);

  const failedLoad = stored.isError ? stored.error : null;
  useEffect(() => {
    if (failedLoad) console.error('Failed to load user preferences:', failedLoad);
  }, [failedLoad]);

  const loading = signedInId !== null && stored.isLoading;

  const refreshPreferences = useCallback(async () => {
    if (userId.current === null) return;
    await queryClient.invalidateQueries({ queryKey: userPreferencesKey(userId.current) });
  }, [queryClient]);

  useEffect(() => cancelTimer, []);

  const flush = useCallback(async () => {
    timer.current = null;
    const changes = pending.current;
    pending.current = {};
    const settling = batch.current;
    batch.current = null;
    if (!settling) return;
    if (Object.keys(changes).length === 0) return;
    try {
      const reply = await updateUserPreferences(changes);
      setPreferences((current) => ({ ...current, ...reply }));
      settling.resolve(reply);
    } catch (error) {
      console.error('Failed to update preferences:', error);
      void refreshPreferences();
      settling.reject(error);
    }
  }, [refreshPreferences]);

  const schedule = useCallback(
    (changes: Partial<UserPreferences>): Promise<UserPreferences> => {
      if (!userId.current) return Promise.reject(new Error(signedOutPreferenceError));
      setPreferences((current) => ({ ...current, ...changes }));
      pending.current = { ...pending.current, ...changes };
      cancelTimer();
      if (!batch.current) batch.current = newBatch();
      timer.current = setTimeout(() => void flush(), preferenceFlushDelayMs);
      return batch.current.promise;
    },
    [flush],
  );

  const updatePreferences = useCallback(
    (changes: Partial<UserPreferences>) =>
      schedule(changes).catch((error: unknown) => {
        console.error('Failed to update preferences:', error);
        throw error;
      }),
    [schedule],
  );

  const updatePreference = useCallback(
    <K extends keyof UserPreferences>(key: K, value: UserPreferences[K]) =>
      schedule({ [key]: value } as Partial<UserPreferences>).catch((error: unknown) => {
        console.error('Failed to update preference:', error);
        throw error;
      }),
    [schedule],
  );

  const value = useMemo(
    () => ({ preferences, loading, updatePreference, updatePreferences, refreshPreferences }),
    [preferences, loading, updatePreference, updatePreferences, refreshPreferences],
  );
  return <UserPreferencesContext.Provider value={value}>{children}</UserPreferencesContext.Provider>;
}

export function useUserPreferences(): UserPreferencesValue {
  return useRequiredContext(
    UserPreferencesContext,
    'useUserPreferences must be used within a UserPreferencesProvider',
  );
}
