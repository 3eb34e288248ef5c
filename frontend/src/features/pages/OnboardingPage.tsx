import { useQueryClient } from '@tanstack/react-query';
import clsx from 'clsx';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { fetchAdminSettings, saveAdminSettings } from '../../lib/api';
import { invalidateAfter } from '../../lib/queries/invalidation';
import {
  changedFields,
  fieldsFrom,
  processingProfiles,
  readInteger,
  readReal,
  saveBody,
  startingFields,
  type SetupFields,
} from '../onboarding/setupRules';

export const redirectSeconds = 3;
export const doneRedirectMs = 5000;
const spotifyDashboard = 'https://developer.spotify.com/dashboard';

const titles = ['Folders', 'Processing', 'Spotify Integration', 'Volume Normalization'];

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="mb-4 block">
      <span className="mb-1 block text-sm text-neutral-300">{label}</span>
      {children}
      {hint && <span className="mt-1 block text-xs text-neutral-500">{hint}</span>}
    </label>
  );
}

function Check({ label, description, checked, onChange }: { label: string; description?: string; checked: boolean; onChange: (value: boolean) => void }) {
  return (
    <label className="mb-4 flex items-start gap-3">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} className="mt-1 accent-green-500" />
      <span>
        <span className="block text-sm">{label}</span>
        {description && <span className="block text-xs text-neutral-400">{description}</span>}
      </span>
    </label>
  );
}

const input = 'w-full rounded bg-neutral-800 px-3 py-2 text-sm outline-none focus:ring-1 focus:ring-green-500';

function Nav({ onBack, onNext }: { onBack?: () => void; onNext: () => void }) {
  return (
    <div className="mt-6 flex justify-between">
      {onBack ? (
        <button type="button" onClick={onBack} className="rounded-full border border-neutral-600 px-5 py-2 text-sm hover:border-white">
          Back
        </button>
      ) : (
        <span />
      )}
      <button type="button" onClick={onNext} className="rounded-full bg-green-500 px-5 py-2 text-sm font-semibold text-black hover:bg-green-400">
        Continue
      </button>
    </div>
  );
}

// One bar per step of "Step x of 5".
const setupSteps = [1, 2, 3, 4, 5];

export default function OnboardingPage() {
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [loaded, setLoaded] = useState<Record<string, unknown> | null>(null);
  const [loading, setLoading] = useState(true);
  const [fields, setFields] = useState<SetupFields>(startingFields);
  const [step, setStep] = useState(1);
  const [saving, setSaving] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
  const [corrected, setCorrected] = useState<{ key: string; stored: unknown }[]>([]);
  const [countdown, setCountdown] = useState<number | null>(null);
  const [entries, setEntries] = useState({ opusKbps: '', parallel: '', targetLufs: '', truePeakLimit: '' });
  const redirect = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    fetchAdminSettings()
      .then((settings) => {
        setLoaded(settings);
        if (settings.onboardingCompleted === true) setCountdown(redirectSeconds);
        else {
          const next = fieldsFrom(settings);
          setFields(next);
          setEntries({ opusKbps: String(next.opusKbps), parallel: String(next.parallel), targetLufs: String(next.targetLufs), truePeakLimit: String(next.truePeakLimit) });
        }
      })
      .catch((error: unknown) => console.error('Failed to load settings:', error))
      .finally(() => setLoading(false));
    return () => {
      if (redirect.current !== null) clearTimeout(redirect.current);
    };
  }, []);

  useEffect(() => {
    if (countdown === null) return;
    if (countdown <= 0) {
      navigate('/');
      return;
    }
    const timer = setTimeout(() => setCountdown(countdown - 1), 1000);
    return () => clearTimeout(timer);
  }, [countdown, navigate]);

  const set = <K extends keyof SetupFields>(key: K, value: SetupFields[K]) => setFields((current) => ({ ...current, [key]: value }));
  const ffmpeg = loaded?.ffmpegAvailable === true;

  const save = async () => {
    setStep(5);
    setSaving(true);
    setSaveFailed(false);
    try {
      if (!loaded) throw new Error('no settings were loaded');
      const stored = await saveAdminSettings(saveBody(loaded, fields));
      setCorrected(changedFields(stored, fields));
      void invalidateAfter(queryClient, { kind: 'serverSettingsSaved' });
      redirect.current = setTimeout(() => navigate('/'), doneRedirectMs);
    } catch (error) {
      console.error('Failed to save settings:', error);
      setSaveFailed(true);
      window.alert('Failed to save settings. Please try again.');
    } finally {
      setSaving(false);
    }
  };

  if (loading) return <div className="flex min-h-full items-center justify-center bg-black text-neutral-400">Loading...</div>;
  if (countdown !== null) {
    return (
      <div className="flex min-h-full flex-col items-center justify-center gap-2 bg-black text-white">
        <h1 className="text-2xl font-bold">Onboarding Already Completed</h1>
        <p className="text-neutral-400">
          Redirecting to home page in {countdown} second{countdown === 1 ? '' : 's'}...
        </p>
      </div>
    );
  }

  return (
    <div className="min-h-full bg-black p-8 text-white">
      <div className="mx-auto max-w-2xl">
        {loaded && !ffmpeg && (
          <div role="alert" className="mb-6 rounded-lg border border-yellow-600 bg-yellow-900/30 p-4 text-sm">
            <h2 className="font-semibold text-yellow-300">FFmpeg Not Detected</h2>
            <p>
              AuralCrate requires <strong>ffmpeg</strong> and <strong>ffprobe</strong> to process and transcode audio files. Please
              install FFmpeg on your system and ensure it&apos;s available in your PATH.
            </p>
          </div>
        )}
        {step === 1 ? (
          <div className="mb-6 text-center">
            <h1 className="text-3xl font-bold">Welcome to AuralCrate</h1>
            <p className="text-neutral-400">Let&apos;s get your music server set up!</p>
          </div>
        ) : (
          <p className="mb-4 text-sm font-semibold text-neutral-400">AuralCrate Setup</p>
        )}
        <div className="mb-6 flex h-8 items-end gap-2" aria-hidden="true">
          {setupSteps.map((bar) => (
            <div
              key={bar}
              data-testid="progress-bar"
              className={clsx('flex-1 rounded', bar <= step && step < 5 ? 'animate-pulse bg-green-500' : bar <= step ? 'bg-green-800' : 'bg-neutral-800')}
              style={{ height: bar <= step && step < 5 ? '2rem' : '0.75rem', animationDuration: `${1000 + 100 * bar}ms` }}
            />
          ))}
        </div>

        <div className="rounded-lg bg-neutral-900 p-6">
          {step <= 4 && <h2 className="mb-1 text-xl font-bold">{titles[step - 1]}</h2>}
          {step === 1 && (
            <>
              <p className="mb-4 text-sm text-neutral-400">Point AuralCrate to your incoming files, library output, and a place for failures.</p>
              <p className="mb-4 text-sm">
                FFmpeg: <span className={ffmpeg ? 'text-green-400' : 'text-red-400'}>{ffmpeg ? 'Detected' : 'Missing'}</span>
              </p>
              <Field label="Incoming (unprocessed)" hint="Drop new files here">
                <input className={input} placeholder="/mnt/music/inbox" value={fields.unprocessedDir} onChange={(e) => set('unprocessedDir', e.target.value)} />
              </Field>
              <Field label="Library (processed)" hint="Organized output lives here">
                <input className={input} placeholder="/mnt/music/library" value={fields.processedDir} onChange={(e) => set('processedDir', e.target.value)} />
              </Field>
              <Field label="Failed imports (unprocessable)" hint="Bad files get moved here">
                <input className={input} placeholder="/mnt/music/failed" value={fields.unprocessableDir} onChange={(e) => set('unprocessableDir', e.target.value)} />
              </Field>
              <Check label="Delete originals after successful import" checked={fields.deleteAfterImport} onChange={(v) => set('deleteAfterImport', v)} />
              {!ffmpeg && <p className="text-xs text-yellow-400">Without ffmpeg/ffprobe, importing and transcoding will not work.</p>}
              <Nav onNext={() => setStep(2)} />
            </>
          )}
          {step === 2 && (
            <>
              <p className="mb-4 text-sm text-neutral-400">Choose how AuralCrate converts your music for streaming. You can safely keep the defaults.</p>
              <div className="mb-4 rounded border border-neutral-700 p-4">
                <h3 className="font-semibold">Processing profile</h3>
                <p className="mb-3 text-xs text-neutral-400">This controls audio quality and how much CPU your server uses during imports.</p>
                <div className="grid grid-cols-3 gap-2">
                  {processingProfiles.map((profile) => (
                    <button
                      key={profile.name}
                      type="button"
                      aria-pressed={fields.opusKbps === profile.opusKbps}
                      onClick={() => {
                        setFields((current) => ({ ...current, opusKbps: profile.opusKbps, parallel: profile.parallel }));
                        setEntries((current) => ({ ...current, opusKbps: String(profile.opusKbps), parallel: String(profile.parallel) }));
                      }}
                      className={clsx('rounded border p-2 text-left', fields.opusKbps === profile.opusKbps ? 'border-green-500 bg-green-500/10' : 'border-neutral-700')}
                    >
                      <span className="block text-sm">{profile.name}</span>
                      <span className="block text-xs text-neutral-400">{profile.description}</span>
                    </button>
                  ))}
                </div>
                <p className="mt-3 text-sm">
                  Current: {fields.opusKbps} kbps, {fields.parallel} parallel jobs
                </p>
                <p className="text-xs text-neutral-500">Opus at 128 kbps is transparent for most music.</p>
              </div>
              <div className="mb-4 rounded border border-neutral-700 p-4">
                <h3 className="mb-2 font-semibold">Import behavior</h3>
                <Check
                  label="Reconvert existing Opus files"
                  description="Normally, Opus files are skipped. Enable this if you change bitrate or enable LUFS normalization later."
                  checked={fields.reconvertOpus}
                  onChange={(v) => set('reconvertOpus', v)}
                />
                <p className="text-xs text-neutral-500">Each job is one active ffmpeg worker. More jobs import faster but use more CPU and RAM.</p>
              </div>
              <details className="mb-2">
                <summary className="cursor-pointer text-sm">
                  Advanced <span className="text-neutral-500">(override profile settings)</span>
                </summary>
                <div className="mt-3">
                  <Field label="Opus bitrate (kbps)" hint="96-192 recommended">
                    <input
                      type="number"
                      min={64}
                      max={512}
                      className={input}
                      value={entries.opusKbps}
                      onChange={(e) => {
                        setEntries({ ...entries, opusKbps: e.target.value });
                        set('opusKbps', readInteger(e.target.value, 128));
                      }}
                    />
                  </Field>
                  <Field label="Parallel jobs" hint="Start with 2-4. Increase if imports are slow.">
                    <input
                      type="number"
                      min={1}
                      max={16}
                      className={input}
                      value={entries.parallel}
                      onChange={(e) => {
                        setEntries({ ...entries, parallel: e.target.value });
                        set('parallel', readInteger(e.target.value, 4));
                      }}
                    />
                  </Field>
                </div>
              </details>
              <Nav onBack={() => setStep(1)} onNext={() => setStep(3)} />
            </>
          )}
          {step === 3 && (
            <>
              <p className="mb-4 text-sm text-neutral-400">
                Connect to Spotify to automatically fetch album covers and metadata for your music library. This is optional but highly recommended.
              </p>
              <Check
                label="Enable Spotify Integration"
                description="Automatically fetch album covers, artist information, and more from Spotify's catalog."
                checked={fields.spotifyEnabled}
                onChange={(v) => set('spotifyEnabled', v)}
              />
              {fields.spotifyEnabled && (
                <>
                  <div className="mb-4 rounded bg-neutral-800 p-3 text-sm">
                    <p className="font-semibold">How to get Spotify credentials:</p>
                    <ol className="list-decimal pl-5">
                      <li>
                        Go to{' '}
                        <a href={spotifyDashboard} target="_blank" rel="noreferrer" className="text-green-400 underline">
                          Spotify Developer Dashboard
                        </a>
                      </li>
                      <li>Log in and create a new app</li>
                      <li>Copy your Client ID and Client Secret</li>
                    </ol>
                  </div>
                  <Field label="Spotify Client ID">
                    <input className={input} placeholder="Your Spotify Client ID" value={fields.spotifyClientId} onChange={(e) => set('spotifyClientId', e.target.value)} />
                  </Field>
                  <Field label="Spotify Client Secret">
                    <input
                      type="password"
                      autoComplete="off"
                      className={input}
                      placeholder="Your Spotify Client Secret"
                      value={fields.spotifyClientSecret}
                      onChange={(e) => set('spotifyClientSecret', e.target.value)}
                    />
                  </Field>
                </>
              )}
              <Nav onBack={() => setStep(2)} onNext={() => setStep(4)} />
            </>
          )}
          {step === 4 && (
            <>
              <p className="mb-4 text-sm text-neutral-400">
                LUFS (Loudness Units relative to Full Scale) normalization ensures consistent volume levels across your music library. This
                prevents jarring volume changes between tracks.
              </p>
              <Check
                label="Enable LUFS Volume Normalization"
                description="Analyze and normalize audio loudness during processing for consistent playback volume."
                checked={fields.normalizationEnabled}
                onChange={(v) => set('normalizationEnabled', v)}
              />
              {fields.normalizationEnabled && (
                <>
                  <div className="mb-4 rounded bg-neutral-800 p-3 text-sm">
                    <p>
                      <strong>What is LUFS?</strong> LUFS measures perceived loudness. Common values:
                    </p>
                    <ul className="list-disc pl-5">
                      <li>-14 LUFS: Streaming platforms standard (Spotify, YouTube)</li>
                      <li>-16 LUFS: Quieter, more dynamic range</li>
                      <li>-11 LUFS: Louder, less dynamic range</li>
                    </ul>
                  </div>
                  <Field label="Target LUFS" hint="Recommended: -14 LUFS (streaming standard)">
                    <input
                      type="number"
                      min={-30}
                      max={-5}
                      step={1}
                      className={input}
                      value={entries.targetLufs}
                      onChange={(e) => {
                        setEntries({ ...entries, targetLufs: e.target.value });
                        set('targetLufs', readInteger(e.target.value, -14));
                      }}
                    />
                  </Field>
                  <Field label="True Peak Limit (dBTP)" hint="Prevents clipping and distortion (recommended: -1 dBTP)">
                    <input
                      type="number"
                      min={-3}
                      max={0}
                      step={0.1}
                      className={input}
                      value={entries.truePeakLimit}
                      onChange={(e) => {
                        setEntries({ ...entries, truePeakLimit: e.target.value });
                        set('truePeakLimit', readReal(e.target.value, -1));
                      }}
                    />
                  </Field>
                </>
              )}
              <Nav onBack={() => setStep(3)} onNext={() => void save()} />
            </>
          )}
          {step === 5 &&
            (saving ? (
              <div>
                <h2 className="text-xl font-bold">Locking in your setup...</h2>
                <p className="text-sm text-neutral-400">We&apos;re saving your settings. Next up: import your first tracks and watch your library come alive.</p>
              </div>
            ) : saveFailed ? (
              <div>
                <h2 className="text-xl font-bold">Your settings were not saved.</h2>
                <button type="button" onClick={() => setStep(4)} className="mt-4 rounded-full border border-neutral-600 px-5 py-2 text-sm hover:border-white">
                  Back
                </button>
              </div>
            ) : (
              <div>
                <h2 className="text-xl font-bold">You&apos;re ready to party!</h2>
                <p className="mb-4 text-sm text-neutral-400">Setup is complete. Drop music into your incoming folder and open AuralCrate from anywhere.</p>
                {corrected.length > 0 && (
                  <div role="status" className="mb-4 rounded border border-yellow-600 p-3 text-sm">
                    <p>The server stored some values differently:</p>
                    <ul className="list-disc pl-5">
                      {corrected.map((change) => (
                        <li key={change.key}>
                          {change.key}: {String(change.stored)}
                        </li>
                      ))}
                    </ul>
                  </div>
                )}
                <div className="mb-4 grid grid-cols-2 gap-3">
                  <div className="rounded bg-neutral-800 p-3 text-sm">
                    <p className="font-semibold">Next step</p>
                    <p className="text-neutral-400">Add files to {fields.unprocessedDir || 'your incoming folder'}</p>
                  </div>
                  <div className="rounded bg-neutral-800 p-3 text-sm">
                    <p className="font-semibold">Tip</p>
                    <p className="text-neutral-400">Covers + metadata work best when Spotify integration is enabled.</p>
                  </div>
                </div>
                <p className="text-sm text-neutral-500">Redirecting to your dashboard in a moment...</p>
              </div>
            ))}
          <p className="mt-6 text-xs text-neutral-500">Step {step} of {setupSteps.length}</p>
        </div>
      </div>
    </div>
  );
}
