import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { afterEach, describe, expect, it } from 'vitest';
import { Route, Routes } from 'react-router-dom';
import { RequireAuth } from '../../src/app/RequireAuth';
import LoginPage from '../../src/features/auth/LoginPage';
import { errorMessage } from '../../src/components/LoadError';
import { apiGet } from '../../src/lib/api/client';
import { useLocation } from 'react-router-dom';
import { SignInLapseNote } from '../../src/components/SignInLapseNote';
import { useAuth } from '../../src/features/auth/AuthProvider';
import { noteAuthorized, noteUnauthorized } from '../../src/lib/session/signInLapse';
import { alice, testQueryClient, withAuth } from './helpers';
import { server } from './server';

function Shell() {
  const { logout } = useAuth();
  return (
    <>
      <SignInLapseNote onSignInAgain={() => void logout()} />
      <p>the library</p>
    </>
  );
}

function renderSignedIn() {
  return render(
    <Routes>
      <Route path="/login" element={<p>Sign in to your account</p>} />
      <Route
        path="*"
        element={
          <RequireAuth>
            <Shell />
          </RequireAuth>
        }
      />
    </Routes>,
    { wrapper: withAuth(testQueryClient(), '/library') },
  );
}

describe('the banner of an ended sign-in', () => {
  afterEach(() => act(() => noteAuthorized()));

  it('says in its own words that the sign-in ended, keeps the server text and signs in again from its button', async () => {
    let signedOut = false;
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.post('*/api/auth/logout', () => {
        signedOut = true;
        return HttpResponse.json({ success: true });
      }),
    );
    renderSignedIn();
    await screen.findByText('the library');
    expect(screen.queryByTestId('sign-in-lapse')).toBeNull();

    // The banner's subscription may attach just after the page shows (its
    // render came from the sign-in check, outside act): wait for it.
    act(() => noteUnauthorized('unauthorized'));
    const banner = await screen.findByTestId('sign-in-lapse');
    expect(banner.textContent).toContain('Your sign-in has ended.');
    expect(banner.textContent).toContain('unauthorized');
    await userEvent.click(screen.getByRole('button', { name: 'Sign in again' }));
    await screen.findByText('Sign in to your account');
    expect(signedOut).toBe(true);
  });
});

function Where() {
  const location = useLocation();
  return <p>at {location.pathname}{location.search}</p>;
}

describe('signing in again', () => {
  afterEach(() => act(() => noteAuthorized()));

  it('leads back to the page the banner was on', async () => {
    let signedIn = true;
    server.use(
      http.get('*/api/auth/me', () => (signedIn ? HttpResponse.json({ user: alice }) : HttpResponse.json({ error: 'unauthorized' }, { status: 401 }))),
      http.get('*/api/auth/status', () => HttpResponse.json({ hasUsers: true, registrationOpen: false })),
      http.post('*/api/auth/logout', () => {
        signedIn = false;
        return HttpResponse.json({ success: true });
      }),
      http.post('*/api/auth/login', () => {
        signedIn = true;
        return HttpResponse.json(alice);
      }),
    );
    const shell = (
      <Routes>
        <Route path="/login" element={<LoginPage />} />
        <Route
          path="*"
          element={
            <RequireAuth>
              <SignInLapseNote onSignInAgain={() => void 0} />
              <Where />
            </RequireAuth>
          }
        />
      </Routes>
    );
    const signInAgainAndBack = async () => {
      act(() => noteUnauthorized('unauthorized'));
      await userEvent.click(await screen.findByRole('button', { name: 'Sign in again' }));
    };
    const { unmount } = render(shell, { wrapper: withAuth(testQueryClient(), '/playlist/p1?from=home') });
    await screen.findByText('at /playlist/p1?from=home');
    await signInAgainAndBack();
    unmount();
    // The sign-in page after the sign-out the banner's parent runs.
    render(shell, { wrapper: withAuth(testQueryClient(), '/login') });
    signedIn = false;
    await userEvent.type(await screen.findByPlaceholderText('Enter your username'), 'alice');
    await userEvent.type(screen.getByPlaceholderText('Enter your password'), 'secret1');
    await userEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    await screen.findByText('at /playlist/p1?from=home');
  });

  it('a refused read reads as an ended sign-in, not as a bare "unauthorized"', async () => {
    server.use(http.get('*/api/thing', () => HttpResponse.json({ error: 'unauthorized' }, { status: 401 })));
    const failure = await apiGet('/api/thing').catch((error: unknown) => error);
    expect(errorMessage(failure)).toBe('Your sign-in has ended: sign in again to see this.');
  });
});
