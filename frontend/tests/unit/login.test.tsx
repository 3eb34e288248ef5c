import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import LoginPage from '../../src/features/auth/LoginPage';
import { validateLogin } from '../../src/features/auth/loginValidation';
import { alice, testQueryClient, withAuth } from './helpers';
import { server } from './server';

describe('validateLogin', () => {
  it.each([
    ['signin', '', 'secret1', '', 'Username and password are required'],
    ['register', 'bob', '', '', 'Username and password are required'],
    ['register', 'bob', 'secret1', 'secret2', 'Passwords do not match'],
    ['register', 'bob', '12345', '12345', 'Password must be at least 6 characters'],
    ['first-user', 'bob', 'abcde', 'abcde', 'Password must be at least 6 characters'],
    // Six emoji are six characters although they take twelve UTF-16 units.
    ['register', 'bob', '😀😀😀😀😀', '😀😀😀😀😀', 'Password must be at least 6 characters'],
    ['register', 'bob', '😀😀😀😀😀😀', '😀😀😀😀😀😀', null],
    ['signin', 'bob', '12345', '', null],
  ] as const)('%s %j / %j / %j gives %j', (mode, username, password, confirm, expected) => {
    expect(validateLogin(mode, username, password, confirm)).toBe(expected);
  });
});

function renderLogin() {
  const Wrapper = withAuth(testQueryClient(), '/login');
  render(
    <Wrapper>
      <Routes>
        <Route path="/login" element={<LoginPage />} />
        <Route path="/" element={<p>home page</p>} />
        <Route path="/onboarding" element={<p>onboarding page</p>} />
      </Routes>
    </Wrapper>,
  );
}

describe('LoginPage', () => {
  it('sends a five-character password unchanged when signing in and shows the server text', async () => {
    let sent: unknown;
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: null })),
      http.get('*/api/auth/status', () => HttpResponse.json({ hasUsers: true, registrationOpen: true })),
      http.post('*/api/auth/login', async ({ request }) => {
        sent = await request.json();
        return HttpResponse.json({ error: 'invalid username or password' }, { status: 401 });
      }),
    );
    const user = userEvent.setup({ delay: null });
    renderLogin();
    expect(screen.getByText('Sign in to your account')).toBeTruthy();
    await user.type(screen.getByPlaceholderText('Enter your username'), 'bob');
    await user.type(screen.getByPlaceholderText('Enter your password'), '12345');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'invalid username or password');
    expect(sent).toEqual({ username: 'bob', password: '12345' });
    expect((screen.getByPlaceholderText('Enter your password') as HTMLInputElement).type).toBe('password');
  });

  it('refuses a short password in registration without a request', async () => {
    let registrations = 0;
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: null })),
      http.get('*/api/auth/status', () => HttpResponse.json({ hasUsers: true, registrationOpen: true })),
      http.post('*/api/auth/register', () => {
        registrations++;
        return HttpResponse.json(alice);
      }),
    );
    const user = userEvent.setup({ delay: null });
    renderLogin();
    await user.click(screen.getByText("Don't have an account? Register"));
    expect(screen.getByText('Create an account')).toBeTruthy();
    await user.type(screen.getByPlaceholderText('Enter your username'), 'bob');
    await user.type(screen.getByPlaceholderText('Enter your password'), 'abcde');
    await user.type(screen.getByPlaceholderText('Confirm your password'), 'abcde');
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(screen.getByRole('alert').textContent).toBe('Password must be at least 6 characters');
    expect(registrations).toBe(0);
  });

  it('on a server without users registers the administrator and opens the setup', async () => {
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: null })),
      http.get('*/api/auth/status', () => HttpResponse.json({ hasUsers: false, registrationOpen: true })),
      http.post('*/api/auth/register', () => HttpResponse.json({ ...alice, isAdmin: true })),
    );
    const user = userEvent.setup({ delay: null });
    renderLogin();
    expect(await screen.findByText('Create your admin account to get started')).toBeTruthy();
    expect(screen.queryByText('Already have an account? Sign in')).toBeNull();
    await user.type(screen.getByPlaceholderText('Enter your username'), 'alice');
    await user.type(screen.getByPlaceholderText('Enter your password'), 'secret1');
    await user.type(screen.getByPlaceholderText('Confirm your password'), 'secret1');
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(await screen.findByText('onboarding page')).toBeTruthy();
  });

  it('sends a signed-in visitor home', async () => {
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.get('*/api/auth/status', () => HttpResponse.json({ hasUsers: true, registrationOpen: false })),
    );
    renderLogin();
    await waitFor(() => expect(screen.getByText('home page')).toBeTruthy());
  });
});
