export type LoginMode = 'signin' | 'register' | 'first-user';

export const minPasswordLength = 6;

// Lengths count characters as the user sees them (code points), not UTF-16 units.
const codePoints = (text: string) => [...text].length;

// The text to show, or null when the form may be sent.
export function validateLogin(mode: LoginMode, username: string, password: string, confirm: string): string | null {
  if (username === '' || password === '') return 'Username and password are required';
  if (mode === 'signin') return null;
  if (confirm !== password) return 'Passwords do not match';
  if (codePoints(password) < minPasswordLength) return 'Password must be at least 6 characters';
  return null;
}
