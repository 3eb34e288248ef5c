import { useEffect, useRef, useState } from 'react';
import type { AdminSettings } from '../../lib/adminTypes';
import { useStartEnrichment, useStartIngest, useStartLoudnessAnalysis } from '../../lib/queries';
import { effectiveProvider, enrichmentProviders, errorStatus, spotifyConfigured } from './consoleRules';
import { JobProgressPanels } from './JobProgressPanels';
import type { JobStatuses } from './useProcessStatusStream';
import { Button, Card } from './widgets';

export const processingStartedText = 'Processing started';

interface QuickActionsProps {
  settings: AdminSettings;
  statuses: JobStatuses;
  status: string;
  setStatus: (text: string) => void;
}

function ActionCard({ title, text, children }: { title: string; text: string; children: React.ReactNode }) {
  return (
    <div aria-label={title} className="rounded bg-neutral-800 p-4">
      <h3 className="font-medium text-white">{title}</h3>
      <p className="mb-3 text-sm text-neutral-400">{text}</p>
      <div className="flex flex-wrap items-center gap-2">{children}</div>
    </div>
  );
}

export function QuickActionsPanel({ settings, statuses, status, setStatus }: QuickActionsProps) {
  const ingest = useStartIngest();
  const enrich = useStartEnrichment();
  const loudness = useStartLoudnessAnalysis();
  const [providerChoice, setProviderChoice] = useState<string | undefined>(undefined);

  const ingestRunning = statuses.processStatus?.running === true;
  const enrichRunning = statuses.enrichStatus?.running === true;
  const loudnessRunning = statuses.normalizeStatus?.running === true;
  const providers = enrichmentProviders(settings);
  const provider = effectiveProvider(providerChoice, providers);
  const showEnrichment = spotifyConfigured(settings) || settings.musicbrainzEnabled === true;

  // "Processing started" goes once the pass it names has ended: a frame
  // newer than the one shown when it was started says the pass is not running.
  const startedFrame = useRef<unknown>(null);
  const processStatus = statuses.processStatus;
  useEffect(() => {
    if (status !== processingStartedText || processStatus === startedFrame.current) return;
    if (processStatus && processStatus.running !== true) setStatus('');
  }, [status, processStatus, setStatus]);

  const run = async (starting: string, started: string, call: () => Promise<unknown>) => {
    startedFrame.current = statuses.processStatus;
    setStatus(starting);
    try {
      await call();
      setStatus(started);
    } catch (error) {
      setStatus(errorStatus(error));
    }
  };

  const startEnrichment = (mode: 'missing' | 'all') => {
    if (!provider) return;
    void run(`Starting metadata enrichment (${provider}, ${mode})...`, 'Enrichment started', () =>
      enrich.mutateAsync({ provider, mode }),
    );
  };
  const startLoudness = (mode: 'missing' | 'all') =>
    void run(`Starting loudness analysis (${mode})...`, 'Analysis started', () => loudness.mutateAsync(mode));

  return (
    <Card title="Quick Actions" subtitle="Process new files and enrich your music library">
      <div className="space-y-3">
        <ActionCard
          title="Process New Files"
          text="Convert and organize files from your unprocessed directory. Files will be transcoded to Opus format and sorted by artist."
        >
          <Button
            tone="primary"
            disabled={ingestRunning}
            onClick={() => void run('Starting process...', processingStartedText, () => ingest.mutateAsync())}
          >
            {ingestRunning ? 'Processing...' : 'Start Processing'}
          </Button>
        </ActionCard>
        {showEnrichment && (
          <ActionCard
            title="Enrich Metadata"
            text="Fetch covers and metadata from external sources. In Auto mode, Spotify is tried first, then MusicBrainz is used to fill missing identifiers when possible."
          >
            <select
              aria-label="Enrichment provider"
              className="rounded bg-neutral-700 px-2 py-1.5 text-sm text-white"
              value={provider ?? ''}
              disabled={ingestRunning || enrichRunning || providers.options.length <= 1}
              onChange={(event) => setProviderChoice(event.target.value)}
            >
              {providers.options.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
            <Button tone="primary" disabled={ingestRunning || enrichRunning} onClick={() => startEnrichment('missing')}>
              {enrichRunning ? 'Enriching...' : 'Missing Only'}
            </Button>
            <Button disabled={ingestRunning || enrichRunning} onClick={() => startEnrichment('all')}>
              Re-enrich All
            </Button>
          </ActionCard>
        )}
        {settings.normalizationEnabled === true && (
          <ActionCard
            title="Analyze Loudness (LUFS)"
            text={`Measure LUFS loudness of songs for client-side volume normalization (target: ${settings.targetLufs} LUFS). This does NOT re-encode files - the client adjusts playback volume based on the measured values.`}
          >
            <Button tone="primary" disabled={ingestRunning || loudnessRunning} onClick={() => startLoudness('missing')}>
              {loudnessRunning ? 'Analyzing...' : 'Analyze Missing'}
            </Button>
            <Button disabled={ingestRunning || loudnessRunning} onClick={() => startLoudness('all')}>
              Re-analyze All
            </Button>
          </ActionCard>
        )}
        <JobProgressPanels statuses={statuses} status={status} />
      </div>
    </Card>
  );
}
