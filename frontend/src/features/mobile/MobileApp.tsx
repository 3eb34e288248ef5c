import { Route, Routes } from 'react-router-dom';
import { RequireAuth } from '../../app/RequireAuth';
import { LoginPage, OnboardingPage } from '../../app/pages';
import { useAuth } from '../auth/AuthProvider';

// The phone layout's own shell: for now the sign-in screen, the first-run
// setup and a signed-in frame.
function MobileHome() {
  const { user } = useAuth();
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 bg-black p-6 text-center text-white">
      <h1 className="text-2xl font-bold">auralcrate</h1>
      <p className="text-sm text-neutral-400">{user?.username}</p>
    </div>
  );
}

export function MobileAppContent() {
  return (
    <Routes>
      <Route path="/login" element={<LoginPage />} />
      <Route path="/onboarding" element={<OnboardingPage />} />
      <Route
        path="/*"
        element={
          <RequireAuth>
            <MobileHome />
          </RequireAuth>
        }
      />
    </Routes>
  );
}

export default MobileAppContent;
