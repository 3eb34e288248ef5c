import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { fetchUserPreferences, updateUserPreferences } from '../lib/api';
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
  const [preferences, setPreferences] = useState<UserPreferences>(defaultPreferences);
  const [loading, setLoading] = useState(false);
  const loadCounter = useRef(0);
  const userId = useRef<string | null>(null);
  const pending = useRef<Partial<UserPreferences>>({});
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const batch = useRef<Batch | null>(null);

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const refreshPreferences = useCallback(async () => {
    const load = ++loadCounter.current;
    const loadUser = userId.current;
    const stillCurrent = () => load === loadCounter.current && !!loadUser && userId.current === loadUser;
    try {
      const reply = await fetchUserPreferences();
      if (stillCurrent()) setPreferences({ ...defaultPreferences, ...reply });
    } catch (error) {
      if (stillCurrent()) console.error('Failed to load user preferences:', error);
    } finally {
      if (load === loadCounter.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (authLoading) return;
    userId.current = user?.id ?? null;
    if (!user) {
      // Running loads are ignored from now on; unsent changes are dropped.
      loadCounter.current++;
      pending.current = {};
      cancelTimer();
      batch.current = null;
      setPreferences(defaultPreferences);
      setLoading(false);
      return;
    }
    setLoading(true);
    void refreshPreferences();
  }, [authLoading, user, refreshPreferences]);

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
