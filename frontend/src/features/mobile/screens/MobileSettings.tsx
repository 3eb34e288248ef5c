import { useQuery } from '@tanstack/react-query';
import clsx from 'clsx';
import { useNavigate } from 'react-router-dom';
import { useUserPreferences } from '../../../contexts/UserPreferencesProvider';
import { fetchServerInfo } from '../../../lib/api';
import type { UserPreferences } from '../../../lib/types';
import { clientVersion } from '../../../lib/version';
import { useAuth } from '../../auth/AuthProvider';
import { PercentSlider, SettingsRow, SettingsSection, ToggleSwitch } from '../../settings/SettingsWidgets';
import { modeChanges, useListeningModes } from '../../settings/useListeningModes';
import type { MobileOperations } from '../mobileOperations';

export const serverInfoKey = ['serverInfo'] as const;

const logFailure = (error: unknown) => console.error('Failed to update preference:', error);

function RecommendationSettings() {
  const { preferences: p, updatePreference, updatePreferences } = useUserPreferences();
  const modes = useListeningModes();
  const set = <K extends keyof UserPreferences>(key: K) => (value: UserPreferences[K]) => {
    updatePreference(key, value).catch(logFailure);
  };
  const list = modes.data ?? [];
  const current = list.find((mode) => mode.id === p.listeningMode);
  return (
    <SettingsSection title="Recommendations">
      <SettingsRow title="Smart recommendations" description="Get personalized song suggestions">
        <ToggleSwitch label="Smart recommendations" checked={p.recEnabled} onChange={set('recEnabled')} />
      </SettingsRow>
      {p.recEnabled && (
        <>
          {current && (
            <div className="px-4 py-3">
              <div className="mb-2 text-sm">Listening Mode</div>
              <div className="flex flex-wrap gap-2">
                {list.map((mode) => (
                  <button
                    key={mode.id}
                    type="button"
                    aria-pressed={mode.id === p.listeningMode}
                    onClick={() => void updatePreferences(modeChanges(mode)).catch(logFailure)}
                    className={clsx('rounded-full px-3 py-1 text-xs', mode.id === p.listeningMode ? 'bg-green-500 text-black' : 'bg-neutral-800 text-white')}
                  >
                    {mode.name}
                  </button>
                ))}
              </div>
              <p className="mt-2 text-xs text-neutral-400">{current.description}</p>
            </div>
          )}
          {current?.id === 'custom' && (
            <>
              <PercentSlider label="Familiarity" description="" low="New" high="Familiar" value={p.recFamiliarity} onChange={set('recFamiliarity')} />
              <PercentSlider label="Exploration" description="" low="Safe" high="Exploratory" value={p.recExploration} onChange={set('recExploration')} />
              <PercentSlider label="Recency" description="" low="Forgotten" high="Recent" value={p.recRecency} onChange={set('recRecency')} />
            </>
          )}
          <div className="flex flex-wrap items-center gap-2 px-4 py-3">
            <button type="button" onClick={() => set('recResetAt')(Math.floor(Date.now() / 1000))} className="rounded-full border border-neutral-600 px-3 py-1 text-xs">
              Reset recommendations
            </button>
            <button type="button" disabled={p.recResetAt === 0} onClick={() => set('recResetAt')(0)} className="rounded-full border border-neutral-600 px-3 py-1 text-xs disabled:opacity-40">
              Clear reset
            </button>
            {p.recResetAt > 0 && <span className="text-xs text-neutral-400">Last reset {new Date(p.recResetAt * 1000).toLocaleDateString()}</span>}
          </div>
        </>
      )}
    </SettingsSection>
  );
}

export default function MobileSettings(_props: { ops: MobileOperations }) {
  const navigate = useNavigate();
  const { user, logout } = useAuth();
  const { preferences: p, updatePreference } = useUserPreferences();
  const info = useQuery({ queryKey: serverInfoKey, queryFn: fetchServerInfo });
  const set = <K extends keyof UserPreferences>(key: K) => (value: UserPreferences[K]) => {
    updatePreference(key, value).catch(logFailure);
  };
  const since = user ? new Date(user.createdAt * 1000).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' }) : '';
  const signOut = async () => {
    try {
      await logout();
    } finally {
      navigate('/login');
    }
  };

  return (
    <div className="px-4 pb-6">
      <header className="sticky top-0 z-10 -mx-4 mb-4 flex items-center gap-3 bg-black/90 px-2 py-2 backdrop-blur">
        <button type="button" aria-label="Go back" onClick={() => navigate(-1)} className="flex h-9 w-9 items-center justify-center rounded-full text-xl">
          ‹
        </button>
        <h1 className="text-lg font-bold">Settings</h1>
      </header>
      {user && (
        <div className="mb-6 flex items-center gap-4 rounded-xl bg-neutral-900 p-4">
          <span className="flex h-14 w-14 items-center justify-center rounded-full bg-green-600 text-2xl font-bold">{user.username.slice(0, 1).toUpperCase()}</span>
          <div className="min-w-0">
            <div className="flex items-center gap-2">
              <span className="truncate font-semibold">{user.username}</span>
              {user.isAdmin && <span className="rounded bg-green-500/20 px-1.5 text-[10px] font-semibold uppercase text-green-400">Admin</span>}
            </div>
            <div className="text-xs text-neutral-400">Member since {since}</div>
          </div>
        </div>
      )}
      <SettingsSection title="Playback">
        <SettingsRow title="Volume normalization" description={p.normalizationEnabled ? 'Set the same volume level for all songs' : 'Not enabled by server admin'}>
          <ToggleSwitch label="Volume normalization" checked={p.normalizeVolume} disabled={!p.normalizationEnabled} onChange={set('normalizeVolume')} />
        </SettingsRow>
        {p.normalizeVolume && p.normalizationEnabled && (
          <SettingsRow title="Boost quiet songs" description="Make quiet songs louder (may affect quality)">
            <ToggleSwitch label="Boost quiet songs" checked={p.boostQuietSongs} onChange={set('boostQuietSongs')} />
          </SettingsRow>
        )}
      </SettingsSection>
      {p.spotifyEnabled && <RecommendationSettings />}
      <SettingsSection title="Account">
        {user?.isAdmin && (
          <button type="button" onClick={() => navigate('/admin')} className="block w-full px-4 py-3 text-left text-sm">
            Admin Dashboard
          </button>
        )}
        <button type="button" onClick={() => void signOut()} className="block w-full px-4 py-3 text-left text-sm text-red-400">
          Sign out
        </button>
      </SettingsSection>
      <footer className="mt-8 space-y-0.5 text-center text-xs text-neutral-500">
        <div className="font-semibold text-neutral-400">auralcrate</div>
        {info.data?.version && <div>Server: {info.data.version}</div>}
        <div>Client: {clientVersion}</div>
      </footer>
    </div>
  );
}
