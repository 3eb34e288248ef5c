import clsx from 'clsx';
import { useEffect, useState, type ReactNode } from 'react';
import type { AdminSettings } from '../../lib/adminTypes';
import { numberEntry } from './consoleRules';
import { settingsFields, type SettingsField } from './settingsFields';
import { Button, Card, StatusLine, inputClass } from './widgets';

type Change = (key: string, value: unknown) => void;

// Keeps the typed text while the stored value is its number, so clearing the
// field to type anew does not put a 0 in the way.
function NumberInput({ field, value, onChange }: { field: SettingsField; value: number; onChange: (value: number) => void }) {
  const [text, setText] = useState(String(value));
  useEffect(() => {
    setText((current) => (numberEntry(current) === value ? current : String(value)));
  }, [value]);
  const control: { min?: number; max?: number; step?: number } = field.control.kind === 'number' ? field.control : {};
  return (
    <input
      id={`setting-${field.key}`}
      type="number"
      className={inputClass}
      min={control.min}
      max={control.max}
      step={control.step}
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        onChange(numberEntry(event.target.value));
      }}
    />
  );
}

function FieldRow({ field, settings, onChange }: { field: SettingsField; settings: AdminSettings; onChange: Change }) {
  const value = settings[field.key];
  if (field.control.kind === 'checkbox') {
    return (
      <label className="flex items-start gap-3 text-sm">
        <input
          type="checkbox"
          className="mt-1"
          checked={value === true}
          onChange={(event) => onChange(field.key, event.target.checked)}
        />
        <span>
          <span className="block text-white">{field.label}</span>
          {field.description && <span className="block text-xs text-neutral-400">{field.description}</span>}
        </span>
      </label>
    );
  }
  const wide = field.control.kind === 'text' && field.control.fullWidth;
  return (
    <div className={clsx('space-y-1 text-sm', wide && 'md:col-span-2')}>
      <label className="block text-white" htmlFor={`setting-${field.key}`}>
        {field.label}
      </label>
      {field.control.kind === 'number' ? (
        <NumberInput field={field} value={typeof value === 'number' ? value : 0} onChange={(next) => onChange(field.key, next)} />
      ) : (
        <input
          id={`setting-${field.key}`}
          type={field.control.kind === 'password' ? 'password' : 'text'}
          className={inputClass}
          placeholder={field.control.placeholder}
          value={typeof value === 'string' ? value : ''}
          onChange={(event) => onChange(field.key, event.target.value)}
        />
      )}
      {field.description && <p className="text-xs text-neutral-400">{field.description}</p>}
    </div>
  );
}

function Group({ title, subtitle, children }: { title: string; subtitle?: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="space-y-3 border-t border-neutral-800 pt-5 first:border-0 first:pt-0">
      <div>
        <h3 className="font-medium text-white">{title}</h3>
        {subtitle && <p className="text-sm text-neutral-400">{subtitle}</p>}
      </div>
      {children}
    </section>
  );
}

function Fields({ fields, settings, onChange, grid = false }: { fields: SettingsField[]; settings: AdminSettings; onChange: Change; grid?: boolean }) {
  return (
    <div className={clsx(grid ? 'grid gap-4 md:grid-cols-2' : 'space-y-3')}>
      {fields.map((field) => (
        <FieldRow key={field.key} field={field} settings={settings} onChange={onChange} />
      ))}
    </div>
  );
}

function SpotifyCredentials({ settings, onChange }: { settings: AdminSettings; onChange: Change }) {
  const [editing, setEditing] = useState(false);
  const [, idField, secretField] = settingsFields.spotify;
  if (editing) {
    return (
      <div className="space-y-3">
        <Fields fields={[idField, secretField]} settings={settings} onChange={onChange} />
        <Button onClick={() => setEditing(false)}>Done editing</Button>
      </div>
    );
  }
  if (settings.spotifyClientId !== '' && settings.spotifyClientSecret !== '') {
    return (
      <div className="flex items-center gap-3 text-sm">
        <span className="text-green-400">Credentials configured</span>
        <Button onClick={() => setEditing(true)}>Edit credentials</Button>
      </div>
    );
  }
  return <Button onClick={() => setEditing(true)}>+ Add Spotify credentials</Button>;
}

export interface SettingsFormProps {
  settings: AdminSettings;
  onChange: (settings: AdminSettings) => void;
  onSave: () => void;
  status: string;
}

export function SettingsForm({ settings, onChange, onSave, status }: SettingsFormProps) {
  const [advanced, setAdvanced] = useState(false);
  const change: Change = (key, value) => onChange({ ...settings, [key]: value });
  const [spotifyEnable] = settingsFields.spotify;
  const [loudnessEnable, ...loudnessNumbers] = settingsFields.loudness;
  const [forYouEnable, ...forYouNumbers] = settingsFields.forYou;

  return (
    <Card title="System Configuration" subtitle="Manage directories, processing, integrations, and recommendation settings">
      {/* Ranges only guide the controls: the server puts out-of-range values
          back itself, and the save reports what it stored. */}
      <form
        noValidate
        className="space-y-5"
        onSubmit={(event) => {
          event.preventDefault();
          onSave();
        }}
      >
        <Group title="Directories" subtitle="Storage locations for music files">
          <Fields fields={settingsFields.directories} settings={settings} onChange={change} grid />
        </Group>
        <Group title="Processing Options" subtitle="Audio transcoding and import behavior">
          <Fields fields={settingsFields.processing} settings={settings} onChange={change} grid />
        </Group>
        <Group title="User Access" subtitle="Control user permissions and capabilities">
          <Fields fields={settingsFields.access} settings={settings} onChange={change} />
        </Group>
        <Group title="Spotify Integration" subtitle="Enrich library with metadata from Spotify">
          <Fields fields={[spotifyEnable]} settings={settings} onChange={change} />
          {settings.spotifyEnabled === true && (
            <>
              <p className="text-xs text-neutral-400">
                Get your API credentials from the{' '}
                <a className="text-green-400 underline" href="https://developer.spotify.com/dashboard" target="_blank" rel="noreferrer">
                  Spotify Developer Dashboard
                </a>
                . This allows automatic fetching of album covers and genre information.
              </p>
              <SpotifyCredentials settings={settings} onChange={change} />
            </>
          )}
        </Group>
        <Group title="MusicBrainz Integration" subtitle="Enrich tracks, albums, and artists with MusicBrainz identifiers (MBIDs)">
          <Fields fields={settingsFields.musicbrainz} settings={settings} onChange={change} />
          {settings.musicbrainzEnabled === true && (
            <p className="text-xs text-neutral-400">
              MusicBrainz does not require an API key. Requests are globally rate-limited to 1 request every 2 seconds to comply
              with the MusicBrainz Web Service usage guidelines.
            </p>
          )}
        </Group>
        <Group title="Loudness Analysis (LUFS)" subtitle="Analyze audio for consistent playback volume">
          <Fields fields={[loudnessEnable]} settings={settings} onChange={change} />
          {settings.normalizationEnabled === true && (
            <>
              <p className="text-xs text-neutral-400">
                Uses FFmpeg&apos;s loudnorm filter to analyze audio loudness (LUFS) without re-encoding. The client uses this data to
                adjust playback volume for consistent listening. Default settings match streaming platforms like Spotify (-14 LUFS).
              </p>
              <Fields fields={loudnessNumbers} settings={settings} onChange={change} grid />
            </>
          )}
        </Group>
        <Group title="Recommendation Engine" subtitle="Control how listening history affects recommendations">
          <Fields fields={settingsFields.recommendations} settings={settings} onChange={change} grid />
        </Group>
        <Group title="For You Playlists" subtitle="Rotating personalized playlists on the home page">
          <Fields fields={[forYouEnable]} settings={settings} onChange={change} />
          <Fields fields={forYouNumbers} settings={settings} onChange={change} grid />
          <button type="button" className="text-sm text-green-400 hover:underline" onClick={() => setAdvanced(!advanced)}>
            {advanced ? 'Hide advanced rules' : 'Configure advanced rules'}
          </button>
          {advanced && <Fields fields={settingsFields.forYouAdvanced} settings={settings} onChange={change} grid />}
        </Group>
        <div className="flex items-center gap-4 border-t border-neutral-800 pt-5">
          <Button tone="primary" type="submit">
            Save Configuration
          </Button>
          <StatusLine text={status} pulsing />
        </div>
        <a href="/debug" className="block text-sm text-neutral-400 underline hover:text-white">
          Developer Debug Page
        </a>
      </form>
    </Card>
  );
}
