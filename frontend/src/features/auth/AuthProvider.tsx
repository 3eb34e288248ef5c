import { useQueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { checkSignIn, postLogin, postLogout, postRegister } from '../../lib/api';
import { clearRuntimeCache } from '../../lib/offline/serviceWorker';
import { loadSignedInUser, saveSignedInUser } from '../../lib/offline/signedInUser';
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
    void checkSignIn().then(({ user: found, answered }) => {
      if (!current) return;
      // Unanswered, the page opens as the user the server last named: the
      // kept replies are theirs, and without the server nobody else could
      // sign in anyway. An answer always wins and is remembered.
      if (answered) saveSignedInUser(found);
      adopt(answered ? found : loadSignedInUser());
      setLoading(false);
    });
    return () => {
      current = false;
    };
  }, [adopt]);

  // Another user than the one remembered starts without the replies the
  // service worker kept for the last one.
  const signIn = useCallback(
    async (next: User) => {
      if (loadSignedInUser()?.id !== next.id) await clearRuntimeCache();
      saveSignedInUser(next);
      adopt(next);
      return next;
    },
    [adopt],
  );

  const login = useCallback(
    async (username: string, password: string) => signIn(await postLogin(username, password)),
    [signIn],
  );

  const register = useCallback(
    async (username: string, password: string) => signIn(await postRegister(username, password)),
    [signIn],
  );

  // Everything kept of this user goes before the sign-in page shows.
  const logout = useCallback(async () => {
    await postLogout();
    await clearRuntimeCache();
    saveSignedInUser(null);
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
