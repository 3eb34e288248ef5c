import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { afterEach, describe, expect, it } from 'vitest';
import { Route, Routes } from 'react-router-dom';
import { RequireAuth } from '../../src/app/RequireAuth';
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

    act(() => noteUnauthorized('unauthorized'));
    const banner = screen.getByTestId('sign-in-lapse');
    expect(banner.textContent).toContain('Your sign-in has ended.');
    expect(banner.textContent).toContain('unauthorized');
    await userEvent.click(screen.getByRole('button', { name: 'Sign in again' }));
    await screen.findByText('Sign in to your account');
    expect(signedOut).toBe(true);
  });
});
