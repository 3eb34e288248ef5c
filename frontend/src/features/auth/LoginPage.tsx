import { useEffect, useState, type FormEvent } from 'react';
import { Navigate } from 'react-router-dom';
import { fetchAuthStatus } from '../../lib/api';
import { takeReturnPath } from '../../lib/session/returnPath';
import { useAuth } from './AuthProvider';
import { validateLogin, type LoginMode } from './loginValidation';

const subtitles: Record<LoginMode, string> = {
  'first-user': 'Create your admin account to get started',
  register: 'Create an account',
  signin: 'Sign in to your account',
};

const inputClass =
  'w-full rounded-md border border-neutral-700 bg-neutral-900 px-3 py-2 text-white placeholder-neutral-500 outline-none focus:border-green-500';

export default function LoginPage() {
  const { user, login, register } = useAuth();
  const [mode, setMode] = useState<LoginMode>('signin');
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  // Where a successful submit leads; it wins over the signed-in redirect.
  const [destination, setDestination] = useState<string | null>(null);
  const registering = mode !== 'signin';

  useEffect(() => {
    let current = true;
    fetchAuthStatus()
      .then((status) => {
        if (current && status.hasUsers === false) setMode('first-user');
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, []);

  if (destination) return <Navigate to={destination} replace />;
  if (user && !busy) return <Navigate to="/" replace />;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    const invalid = validateLogin(mode, username, password, confirm);
    if (invalid) {
      setError(invalid);
      return;
    }
    setBusy(true);
    try {
      const signedIn = registering ? await register(username, password) : await login(username, password);
      setDestination(mode === 'first-user' ? '/onboarding' : (takeReturnPath(signedIn.id) ?? '/'));
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'An error occurred');
    } finally {
      setBusy(false);
    }
  };

  const switchMode = () => {
    setMode(mode === 'signin' ? 'register' : 'signin');
    setError('');
  };

  return (
    <div className="flex min-h-full items-center justify-center bg-gradient-to-b from-neutral-900 to-black p-4 text-white">
      <div className="w-full max-w-sm space-y-6 rounded-xl bg-neutral-950/80 p-8 shadow-2xl">
        <div className="space-y-1 text-center">
          <h1 className="text-3xl font-bold tracking-tight">AuralCrate</h1>
          <p className="text-sm text-neutral-400">{subtitles[mode]}</p>
        </div>
        <form className="space-y-4" onSubmit={(event) => void submit(event)} noValidate>
          {error && (
            <p role="alert" className="rounded-md bg-red-500/10 px-3 py-2 text-sm text-red-400">
              {error}
            </p>
          )}
          <label className="block space-y-1 text-sm">
            <span>Username</span>
            <input
              className={inputClass}
              type="text"
              name="username"
              autoComplete="username"
              placeholder="Enter your username"
              value={username}
              onChange={(event) => setUsername(event.target.value)}
            />
          </label>
          <label className="block space-y-1 text-sm">
            <span>Password</span>
            <input
              className={inputClass}
              type="password"
              name="password"
              autoComplete={registering ? 'new-password' : 'current-password'}
              placeholder="Enter your password"
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </label>
          {registering && (
            <label className="block space-y-1 text-sm">
              <span>Confirm Password</span>
              <input
                className={inputClass}
                type="password"
                name="confirm-password"
                autoComplete="new-password"
                placeholder="Confirm your password"
                value={confirm}
                onChange={(event) => setConfirm(event.target.value)}
              />
            </label>
          )}
          <button
            type="submit"
            disabled={busy}
            className="w-full rounded-full bg-green-500 py-2.5 font-semibold text-black transition-colors hover:bg-green-400 disabled:opacity-60"
          >
            {busy ? 'Please wait...' : registering ? 'Create Account' : 'Sign In'}
          </button>
        </form>
        {mode !== 'first-user' && (
          <button type="button" onClick={switchMode} className="w-full text-center text-sm text-neutral-400 hover:text-white">
            {mode === 'signin' ? "Don't have an account? Register" : 'Already have an account? Sign in'}
          </button>
        )}
      </div>
    </div>
  );
}
