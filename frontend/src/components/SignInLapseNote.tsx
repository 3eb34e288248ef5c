import { useSignInLapse } from '../lib/session/signInLapse';

// A line above the page once the server refuses this user's requests (the
// session ended while the page was open); it goes when a request is answered.
export function SignInLapseNote() {
  const lapse = useSignInLapse();
  if (lapse === null) return null;
  return (
    <p role="alert" data-testid="sign-in-lapse" className="border-b border-red-900/60 bg-red-950/60 px-4 py-2 text-xs text-red-200">
      {lapse}: sign in again to go on.
    </p>
  );
}
