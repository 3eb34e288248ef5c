import { useQueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { fetchCurrentUser, postLogin, postLogout, postRegister } from '../../lib/api';
import { clearRuntimeCache } from '../../lib/offline/serviceWorker';
import type { User } from '../../lib/types';
import { useRequiredContext } from '../../contexts/guard';

export interface AuthValue {
  user: User | null;
  loading: boolean;
  login: (username: string, password: string) => Promise<User>;
  register: (username: string, password: string) => Promise<User>;
  logout: () => Promise<void>;
}

const AuthContext = createContext<AuthValue | null>(null);

export function AuthProvider({ children }: { children: ReactNode }) {
  const queryClient = useQueryClient();
  const [user, setUser] = useState<User | null>(null);
  const [loading, setLoading] = useState(true);
  const userRef = useRef<User | null>(null);

  // The query cache holds the signed-in user's data: a sign-out or another
  // user starts from an empty cache, so nobody sees the last user's lists.
  const adopt = useCallback(
    (next: User | null) => {
      const previous = userRef.current;
      if (previous !== null && previous.id !== next?.id) queryClient.clear();
      userRef.current = next;
      setUser(next);
    },
    [queryClient],
  );

  useEffect(() => {
    let current = true;
    void fetchCurrentUser().then((found) => {
      if (!current) return;
      adopt(found);
      setLoading(false);
    });
    return () => {
      current = false;
    };
  }, [adopt]);

  const login = useCallback(
    async (username: string, password: string) => {
      const signedIn = await postLogin(username, password);
      adopt(signedIn);
      return signedIn;
    },
    [adopt],
  );

  const register = useCallback(
    async (username: string, password: string) => {
      const created = await postRegister(username, password);
      adopt(created);
      return created;
    },
    [adopt],
  );

  const logout = useCallback(async () => {
    await postLogout();
    await clearRuntimeCache();
    adopt(null);
  }, [adopt]);

  const value = useMemo(
    () => ({ user, loading, login, register, logout }),
    [user, loading, login, register, logout],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthValue {
  return useRequiredContext(AuthContext, 'useAuth must be used within an AuthProvider');
}
