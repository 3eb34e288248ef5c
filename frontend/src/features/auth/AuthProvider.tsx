import { useQueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { checkSignIn, postLogin, postLogout, postRegister } from '../../lib/api';
import { clearRuntimeCache } from '../../lib/offline/serviceWorker';
import { loadSignedInUser, saveSignedInUser } from '../../lib/offline/signedInUser';
import { noteAuthorized, signInLapse } from '../../lib/session/signInLapse';
import type { User } from '../../lib/types';
import { useRequiredContext } from '../../contexts/guard';

// What this device must finish while the server still takes the user's
// requests (the playing song's listen), and stop, so that nothing of it asks
// again once the session is gone. `sessionEnded` says the server refuses the
// user already (a sign-in that lapsed): nothing can be reported then. A step
// gets signOutStepsLimitMs: then `giveUp` aborts, and what the step still
// sends (a report on a stalled link) is dropped with it.
export type SignOutStep = (sessionEnded: boolean, giveUp: AbortSignal) => Promise<void> | void;

// How long a sign-out waits for its steps before it goes on without them:
// the listener asked to leave, and a server that does not answer the listen
// report in a few seconds is not going to.
export const signOutStepsLimitMs = 3000;

export interface AuthValue {
  user: User | null;
  loading: boolean;
  // True from the start of a sign-out until it is done or has failed.
  signingOut: boolean;
  login: (username: string, password: string) => Promise<User>;
  register: (username: string, password: string) => Promise<User>;
  logout: () => Promise<void>;
  // Registers a step that every sign-out runs before its request; gives back
  // what removes it.
  beforeSignOut: (step: SignOutStep) => () => void;
}

const AuthContext = createContext<AuthValue | null>(null);

export function AuthProvider({ children }: { children: ReactNode }) {
  const queryClient = useQueryClient();
  const [user, setUser] = useState<User | null>(null);
  const [loading, setLoading] = useState(true);
  const [signingOut, setSigningOut] = useState(false);
  const signOutSteps = useRef(new Set<SignOutStep>());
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
      // Signed in again, the page is no longer one whose sign-in ended.
      noteAuthorized();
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

  const beforeSignOut = useCallback((step: SignOutStep) => {
    signOutSteps.current.add(step);
    return () => {
      signOutSteps.current.delete(step);
    };
  }, []);

  // The steps come first, while the session holds; one that fails or takes
  // too long does not keep the user signed in. Everything kept of this user
  // goes before the sign-in page shows. A refused sign-out leaves the user
  // signed in.
  const logout = useCallback(async () => {
    setSigningOut(true);
    try {
      const sessionEnded = signInLapse() !== null;
      const giveUp = new AbortController();
      const steps = [...signOutSteps.current].map((step) =>
        new Promise<void>((resolve) => resolve(step(sessionEnded, giveUp.signal))).catch((error: unknown) =>
          console.warn('A step before the sign-out failed:', error),
        ),
      );
      let limit: ReturnType<typeof setTimeout> | undefined;
      const overdue = new Promise<void>((resolve) => {
        limit = setTimeout(resolve, signOutStepsLimitMs);
      });
      await Promise.race([Promise.all(steps), overdue]);
      clearTimeout(limit);
      giveUp.abort();
      await postLogout();
      await clearRuntimeCache();
      saveSignedInUser(null);
      adopt(null);
    } finally {
      setSigningOut(false);
    }
  }, [adopt]);

  const value = useMemo(
    () => ({ user, loading, signingOut, login, register, logout, beforeSignOut }),
    [user, loading, signingOut, login, register, logout, beforeSignOut],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthValue {
  return useRequiredContext(AuthContext, 'useAuth must be used within an AuthProvider');
}

// Runs `step` before every sign-out for as long as the caller is mounted (the
// latest `step` given).
export function useBeforeSignOut(step: SignOutStep) {
  const { beforeSignOut } = useAuth();
  const latest = useRef(step);
  latest.current = step;
  useEffect(() => beforeSignOut((sessionEnded, giveUp) => latest.current(sessionEnded, giveUp)), [beforeSignOut]);
}
