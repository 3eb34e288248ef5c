import { Navigate } from 'react-router-dom';
import type { User } from '../../lib/types';
import { PagePlaceholder } from './PagePlaceholder';

export default function SettingsPage({ user }: { user: User | null }) {
  if (!user) return <Navigate to="/login" replace />;
  return <PagePlaceholder title="Settings" />;
}
