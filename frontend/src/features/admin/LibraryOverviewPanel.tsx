import { formatBytes } from '../../lib/format';
import type { AdminStats } from '../../lib/adminTypes';
import { Button, Card } from './widgets';

function Figure({ label, value }: { label: string; value: string | number }) {
  return (
    <div className="flex items-center justify-between border-b border-neutral-800 py-2 text-sm last:border-0">
      <span className="text-neutral-400">{label}</span>
      <span aria-label={label} className="font-medium text-white">
        {value}
      </span>
    </div>
  );
}

export function LibraryOverviewPanel({ stats, pendingCount, onRefresh }: { stats: AdminStats; pendingCount: number; onRefresh: () => void }) {
  return (
    <Card>
      <div className="mb-4 flex items-start justify-between gap-2">
        <div>
          <h2 className="text-lg font-semibold text-white">Library Overview</h2>
          <p className="text-sm text-neutral-400">Current state of your music collection</p>
        </div>
        <Button onClick={onRefresh}>Refresh</Button>
      </div>
      <Figure label="Total Songs" value={stats.songCount ?? 0} />
      <Figure label="Ready to Play" value={stats.playableCount ?? 0} />
      <Figure label="Processing" value={stats.processingCount ?? 0} />
      {pendingCount > 0 && <Figure label="Need Metadata Fix" value={pendingCount} />}
      <Figure label="Storage Used" value={formatBytes(stats.storageBytes ?? 0)} />
    </Card>
  );
}
