import type { ReactNode } from 'react';
import { Navigate } from 'react-router-dom';
import { useAuth } from '../features/auth/AuthProvider';

export function FullScreenMessage({ text }: { text: string }) {
  return <div className="flex h-full items-center justify-center bg-black text-neutral-300">{text}</div>;
}

export function RequireAuth({ children }: { children: ReactNode }) {
  const { user, loading } = useAuth();
  if (loading) return <FullScreenMessage text="Loading..." />;
  if (!user) return <Navigate to="/login" replace />;
  return <>{children}</>;
}
