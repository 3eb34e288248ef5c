import { useLocation } from 'react-router-dom';
import { useAuth } from '../features/auth/AuthProvider';
import { rememberReturnPath } from '../lib/session/returnPath';
import { useSignInLapse } from '../lib/session/signInLapse';

export const signInEndedText = 'Your sign-in has ended.';
export const signInAgainLabel = 'Sign in again';

// A line above the page once the server refuses this user's requests (the
// session ended while the page was open); it goes when a request is answered.
// The server's own word stays beside ours, for whoever has to look into it.
// Signing in again leads back to the page the button was pressed on.
export function SignInLapseNote({ onSignInAgain }: { onSignInAgain: () => void }) {
  const lapse = useSignInLapse();
  const { user } = useAuth();
  const location = useLocation();
  if (lapse === null) return null;
  const signInAgain = () => {
    if (user) rememberReturnPath(user.id, `${location.pathname}${location.search}`);
    onSignInAgain();
  };
  return (
    <div
      role="alert"
      data-testid="sign-in-lapse"
      className="flex flex-wrap items-center gap-x-3 gap-y-1 border-b border-red-900/60 bg-red-950/60 px-4 py-2 text-sm text-red-100"
    >
      <span>{signInEndedText} Sign in again to go on.</span>
      <span className="text-xs text-red-300/80">(server: {lapse})</span>
      <button
        type="button"
        onClick={signInAgain}
        className="ml-auto rounded-full bg-white px-3 py-1 text-xs font-semibold text-black hover:bg-neutral-200"
      >
        {signInAgainLabel}
      </button>
    </div>
  );
}
