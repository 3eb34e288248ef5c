import { useQuery } from '@tanstack/react-query';
import clsx from 'clsx';
import { useEffect } from 'react';
import { Navigate, useNavigate } from 'react-router-dom';
import { useUserPreferences } from '../../contexts/UserPreferencesProvider';
import { fetchServerInfo } from '../../lib/api';
import type { User } from '../../lib/types';
import { clientVersion } from '../../lib/version';
import { aboutRows } from '../settings/buildVersion';
import { PercentSlider, SettingsRow, SettingsSection, ToggleSwitch, ValueRow } from '../settings/SettingsWidgets';
import { modeChanges, useListeningModes, type ListeningMode } from '../settings/useListeningModes';

export { modeChanges };

const megabytes = (bytes: number | undefined) => ((bytes ?? 0) / 1_000_000).toFixed(2);

async function logStorage() {
  const storage = navigator.storage;
  if (!storage?.estimate) return;
  try {
    const estimate = await storage.estimate();
    console.log(`Storage usage: ${megabytes(estimate.usage)} / ${megabytes(estimate.quota)} MB`);
    if (storage.persisted && storage.persist && !(await storage.persisted())) {
      console.log('persistent granted:', await storage.persist());
    }
  } catch (error) {
    console.error('Storage estimate failed:', error);
  }
}

function ListeningModePicker({ modes, value, onPick }: { modes: ListeningMode[]; value: string; onPick: (mode: ListeningMode) => void }) {
  return (
    <div className="px-4 py-3">
      <div className="mb-2 text-sm">Listening Mode</div>
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
        {modes.map((mode) => (
          <button
            key={mode.id}
            type="button"
            aria-pressed={value === mode.id}
            onClick={() => onPick(mode)}
            className={clsx('rounded border p-2 text-left', value === mode.id ? 'border-green-500 bg-green-500/10' : 'border-neutral-700 hover:border-neutral-500')}
          >
            <div className="text-sm">{mode.name}</div>
            <div className="text-xs text-neutral-400">{mode.description}</div>
          </button>
        ))}
      </div>
    </div>
  );
}

export default function SettingsPage({ user }: { user: User | null }) {
  const navigate = useNavigate();
  const { preferences: p, updatePreference, updatePreferences } = useUserPreferences();
  const modes = useListeningModes();
  const info = useQuery({ queryKey: ['serverInfo'], queryFn: fetchServerInfo });

  useEffect(() => {
    void logStorage();
  }, []);

  if (!user) return <Navigate to="/login" replace />;
  const set = <K extends keyof typeof p>(key: K) => (value: (typeof p)[K]) => {
    updatePreference(key, value).catch(() => {});
  };
  const since = new Date(user.createdAt * 1000).toLocaleDateString(undefined, { year: 'numeric', month: 'long', day: 'numeric' });
  const recommendations = p.recEnabled && p.spotifyEnabled;

  return (
    <section className="p-8">
      <header className="sticky top-0 z-10 -mx-8 mb-6 flex items-center gap-4 bg-neutral-900/90 px-8 py-3 backdrop-blur">
        <button type="button" aria-label="Back" onClick={() => navigate(-1)} className="text-neutral-400 hover:text-white">
          ←
        </button>
        <h1 className="text-2xl font-bold">Settings</h1>
      </header>

      <SettingsSection title="Account">
        <div className="flex items-center gap-4 px-4 py-3">
          <span className="flex h-12 w-12 items-center justify-center rounded-full bg-green-600 text-xl font-bold">
            {user.username.slice(0, 1).toUpperCase()}
          </span>
          <div>
            <div className="flex items-center gap-2">
              <span>{user.username}</span>
              {user.isAdmin && <span className="rounded bg-green-500/20 px-1.5 text-[10px] font-semibold uppercase text-green-400">Admin</span>}
            </div>
            <div className="text-xs text-neutral-400">Member since {since}</div>
          </div>
        </div>
        <ValueRow title="Password" description="Change your password" value="••••••••" disabled />
      </SettingsSection>

      <SettingsSection title="Playback">
        <SettingsRow
          title="Volume normalization"
          description={p.normalizationEnabled ? 'Set the same volume level for all songs' : 'Volume normalization is not enabled by the server admin'}
        >
          <ToggleSwitch label="Volume normalization" checked={p.normalizeVolume} disabled={!p.normalizationEnabled} onChange={set('normalizeVolume')} />
        </SettingsRow>
        {p.normalizeVolume && p.normalizationEnabled && (
          <SettingsRow title="Boost quiet songs" description="Make quiet songs louder to match the target level (may affect quality)">
            <ToggleSwitch label="Boost quiet songs" checked={p.boostQuietSongs} onChange={set('boostQuietSongs')} />
          </SettingsRow>
        )}
        <SettingsRow title="Crossfade" description="Fade between songs" disabled>
          <ToggleSwitch label="Crossfade" checked={false} disabled />
        </SettingsRow>
        <SettingsRow title="Gapless playback" description="Play songs without pauses" disabled>
          <ToggleSwitch label="Gapless playback" checked disabled />
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="Recommendations">
        <SettingsRow
          title="Smart recommendations"
          description={p.spotifyEnabled ? 'Get personalized song suggestions based on your listening habits' : 'Requires Spotify integration to be enabled by the server admin'}
        >
          <ToggleSwitch label="Smart recommendations" checked={p.recEnabled} disabled={!p.spotifyEnabled} onChange={set('recEnabled')} />
        </SettingsRow>
        {recommendations && (
          <>
            <ListeningModePicker
              modes={modes.data ?? []}
              value={p.listeningMode}
              onPick={(mode) => void updatePreferences(modeChanges(mode)).catch(() => {})}
            />
            {p.listeningMode === 'custom' && (
              <>
                <PercentSlider label="Familiarity" description="How much to favor songs you've played before" low="New" high="Familiar" value={p.recFamiliarity} onChange={set('recFamiliarity')} />
                <PercentSlider label="Exploration" description="How adventurous to be with genre recommendations" low="Safe" high="Exploratory" value={p.recExploration} onChange={set('recExploration')} />
                <PercentSlider label="Recency" description="Prefer recently played or rediscover older favorites" low="Forgotten" high="Recent" value={p.recRecency} onChange={set('recRecency')} />
              </>
            )}
            <SettingsRow title="Reset recommendations" description="Start fresh without deleting your listening history">
              <div className="flex items-center gap-2">
                <button type="button" onClick={() => set('recResetAt')(Math.floor(Date.now() / 1000))} className="rounded-full border border-neutral-600 px-3 py-1 text-xs hover:border-white">
                  Reset now
                </button>
                <button type="button" disabled={p.recResetAt === 0} onClick={() => set('recResetAt')(0)} className="rounded-full border border-neutral-600 px-3 py-1 text-xs hover:border-white disabled:opacity-40">
                  Clear reset
                </button>
              </div>
            </SettingsRow>
            {p.recResetAt > 0 && <ValueRow title="Last reset" value={new Date(p.recResetAt * 1000).toLocaleDateString()} />}
          </>
        )}
      </SettingsSection>

      <SettingsSection title="Display">
        <ValueRow title="Language" description="Select your preferred language" value="English" disabled />
        <SettingsRow title="Theme" description="Coming soon" disabled>
          <ToggleSwitch label="Theme" checked disabled />
        </SettingsRow>
        <SettingsRow title="Coming soon" description="Coming soon" disabled>
          <ToggleSwitch label="Coming soon" checked={false} disabled />
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="Social">
        <SettingsRow title="Private session" description="Hide your activity from others" disabled>
          <ToggleSwitch label="Private session" checked={false} disabled />
        </SettingsRow>
        <SettingsRow title="Listening activity" description="Share what you're listening to" disabled>
          <ToggleSwitch label="Listening activity" checked disabled />
        </SettingsRow>
        <ValueRow title="Recently played" description="Who can see your recently played" value="Everyone" disabled />
      </SettingsSection>

      <SettingsSection title="Storage">
        <ValueRow title="Downloaded songs" description="Manage your offline content" value="None" disabled />
        <ValueRow title="Cache" description="Cached songs for smoother playback" value="None" disabled />
      </SettingsSection>

      <SettingsSection title="About">
        {aboutRows(clientVersion, info.data?.version).map((row) => (
          <ValueRow key={row.title} title={row.title} description={row.description} value={row.value} />
        ))}
      </SettingsSection>
    </section>
  );
}
