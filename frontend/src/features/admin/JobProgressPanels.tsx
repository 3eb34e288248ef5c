import { formatPercent } from '../../lib/format';
import type { JobStatuses } from './useProcessStatusStream';
import { enrichmentProviderLabel } from './consoleRules';
import { ProgressBar, StatusLine } from './widgets';

function Panel({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div aria-label={label} className="rounded bg-neutral-800 p-3 text-sm text-neutral-200">
      {children}
    </div>
  );
}

function IngestPanel({ status }: { status: NonNullable<JobStatuses['processStatus']> }) {
  if (status.running) {
    return (
      <Panel label="Ingest progress">
        <div className="font-medium text-white">Processing</div>
        <div className="truncate text-neutral-400">{status.current_file}</div>
        <ProgressBar width={formatPercent(status.processed, status.total)} />
        <div>
          {status.processed} / {status.total}
          {status.failed > 0 && <span className="ml-2 text-red-400">{status.failed} failed</span>}
        </div>
        {(status.errors ?? []).map((error, i) => (
          <div key={i} className="text-xs text-red-400">
            - {error}
          </div>
        ))}
      </Panel>
    );
  }
  if (status.total <= 0) return null;
  return (
    <Panel label="Ingest progress">
      Last run: {status.processed} processed, {status.failed} failed
    </Panel>
  );
}

function EnrichPanel({ status }: { status: NonNullable<JobStatuses['enrichStatus']> }) {
  if (status.running) {
    return (
      <Panel label="Enrichment progress">
        <div className="font-medium text-white">
          {enrichmentProviderLabel(status.provider)} Enrichment {status.mode === 'all' ? '(All Songs)' : '(Missing Only)'}
        </div>
        <div className="truncate text-neutral-400">{status.current_song}</div>
        <ProgressBar width={formatPercent(status.processed, status.total)} />
        <div>
          {status.processed} / {status.total}
          <span className="ml-2">{status.enriched} enriched</span>
        </div>
      </Panel>
    );
  }
  if (status.total <= 0) return null;
  return (
    <Panel label="Enrichment progress">
      Last enrichment: {status.enriched} of {status.total} songs updated
    </Panel>
  );
}

function LoudnessPanel({ status }: { status: NonNullable<JobStatuses['normalizeStatus']> }) {
  if (status.running) {
    return (
      <Panel label="Loudness progress">
        <div className="font-medium text-white">Loudness Analysis</div>
        <div className="truncate text-neutral-400">{status.current_song}</div>
        <ProgressBar width={formatPercent(status.processed, status.total)} />
        <div>
          {status.processed} / {status.total}
          <span className="ml-2">{status.normalized} analyzed</span>
        </div>
      </Panel>
    );
  }
  if (status.total <= 0) return null;
  return (
    <Panel label="Loudness progress">
      Last analysis: {status.normalized} of {status.total} songs analyzed
    </Panel>
  );
}

export function JobProgressPanels({ statuses, status }: { statuses: JobStatuses; status: string }) {
  return (
    <div className="space-y-3">
      {statuses.processStatus && <IngestPanel status={statuses.processStatus} />}
      {statuses.enrichStatus && <EnrichPanel status={statuses.enrichStatus} />}
      {statuses.normalizeStatus && <LoudnessPanel status={statuses.normalizeStatus} />}
      <StatusLine text={status} />
    </div>
  );
}
