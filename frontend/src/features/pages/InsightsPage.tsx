import { errorMessage } from '../../components/LoadError';
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { fetchInsightsOverview } from '../../lib/api';
import { formatPercent } from '../../lib/format';
import { useListeningModes } from '../settings/useListeningModes';

interface ScoredTrack {
  songId?: string;
  title?: string;
  artist?: string;
  score?: number;
  affinityScore?: number;
}

interface CountRow {
  songId?: string;
  artistId?: string;
  slug?: string;
  title?: string;
  name?: string;
  plays?: number;
  skips?: number;
}

interface RecentListen {
  id?: string;
  title?: string;
  artist?: string;
  listeningMode?: string | null;
  skipped?: boolean;
  listenMs?: number;
  durationMs?: number;
  createdAt?: number;
}

export interface InsightsOverview {
  recommendations?: { top?: ScoredTrack[]; low?: ScoredTrack[] };
  skips?: { songs?: CountRow[]; artists?: CountRow[]; genres?: CountRow[] };
  history?: { totalPlays?: number; totalSkips?: number; topSongs?: CountRow[]; topArtists?: CountRow[]; topGenres?: CountRow[] };
  recent?: RecentListen[];
}

const two = (value: number | undefined) => (Number.isFinite(value) ? (value as number).toFixed(2) : '0.00');

// Whole minutes, a colon and two-digit seconds; "-" when unknown.
export function formatMs(ms: number | undefined): string {
  if (!ms || !Number.isFinite(ms) || ms <= 0) return '-';
  const seconds = Math.floor(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

export function skipShare(row: CountRow): number {
  const plays = row.plays ?? 0;
  if (plays <= 0) return 0;
  return Math.min(1, (row.skips ?? 0) / plays);
}

const rowKey = (row: CountRow, index: number) => row.songId ?? row.artistId ?? row.slug ?? String(index);
const rowText = (row: CountRow) => row.title ?? row.name ?? '';

function ScoredTrackList({ title, subtitle, tracks, empty }: { title: string; subtitle: string; tracks: ScoredTrack[]; empty: string }) {
  return (
    <section aria-label={title} className="rounded-lg bg-neutral-900 p-4">
      <h2 className="font-semibold">{title}</h2>
      <p className="mb-3 text-xs text-neutral-400">{subtitle}</p>
      {tracks.length === 0 ? (
        <p className="text-sm text-neutral-500">{empty}</p>
      ) : (
        <ol className="space-y-1">
          {tracks.map((track, index) => (
            <li key={track.songId ?? index} className="flex items-center gap-3 border-l-4 border-green-500 pl-2 text-sm" style={{ borderLeftColor: `rgba(34,197,94,${Math.max(0, 1 - 0.15 * index)})` }}>
              <span className="w-5 text-neutral-500">{index + 1}</span>
              <span className="min-w-0 flex-1">
                <span className="block truncate">{track.title}</span>
                <span className="block truncate text-xs text-neutral-400">{track.artist}</span>
              </span>
              <span className="text-right text-xs tabular-nums text-neutral-400">
                {two(track.score)}
                <br />
                affinity {two(track.affinityScore)}
              </span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

function SkipPanel({ title, rows }: { title: string; rows: CountRow[] }) {
  return (
    <section aria-label={title} className="rounded-lg bg-neutral-900 p-4">
      <h3 className="mb-2 font-semibold">{title}</h3>
      {rows.length === 0 ? (
        <p className="text-sm text-neutral-500">No skip data</p>
      ) : (
        <ul className="space-y-2">
          {rows.map((row, index) => {
            const share = skipShare(row);
            return (
              <li key={rowKey(row, index)} className="text-sm">
                <div className="flex justify-between">
                  <span className="truncate">{rowText(row)}</span>
                  <span className="text-neutral-400">{formatPercent(share, 1)}</span>
                </div>
                <div className="h-1.5 rounded bg-neutral-800">
                  <div data-testid="bar" className="h-1.5 rounded bg-red-500" style={{ width: `${share * 100}%` }} />
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function TopPlaysList({ title, rows }: { title: string; rows: CountRow[] }) {
  const most = Math.max(0, ...rows.map((row) => row.plays ?? 0));
  return (
    <section aria-label={title} className="rounded-lg bg-neutral-900 p-4">
      <h3 className="mb-2 font-semibold">{title}</h3>
      <ul className="space-y-2">
        {rows.map((row, index) => (
          <li key={rowKey(row, index)} className="text-sm">
            <div className="flex justify-between">
              <span className="truncate">{rowText(row)}</span>
              <span className="text-neutral-400">{row.plays ?? 0}</span>
            </div>
            <div className="h-1.5 rounded bg-neutral-800">
              <div className="h-1.5 rounded bg-green-500" style={{ width: `${most > 0 ? ((row.plays ?? 0) / most) * 100 : 0}%` }} />
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}

export default function InsightsPage() {
  const [mode, setMode] = useState('');
  const modes = useListeningModes();
  const overview = useQuery({
    queryKey: ['insightsOverview', mode],
    queryFn: () => fetchInsightsOverview<InsightsOverview>(mode || undefined),
  });
  const data = overview.data;
  const refresh = (
    <button type="button" onClick={() => void overview.refetch()} className="rounded-full border border-neutral-600 px-4 py-1.5 text-sm hover:border-white">
      Refresh
    </button>
  );
  if (!data) {
    return (
      <section className="p-8">
        {overview.isError ? (
          <>
            <h1 className="mb-4 text-3xl font-bold">Insights</h1>
            <p className="mb-4 text-red-400">
              Could not load insights: {errorMessage(overview.error)}
            </p>
          </>
        ) : (
          <p className="mb-4 text-neutral-400">Loading insights...</p>
        )}
        {overview.isError && refresh}
      </section>
    );
  }
  const history = data.history ?? {};
  const plays = history.totalPlays ?? 0;
  const skips = history.totalSkips ?? 0;
  return (
    <section className="p-8">
      <header className="mb-6 flex items-start justify-between gap-4">
        <div>
          <h1 className="text-3xl font-bold">Insights</h1>
          <p className="text-sm text-neutral-400">Live view of the recommendation engine, skip signals, and listening patterns</p>
        </div>
        <div className="flex items-center gap-2">
          <select aria-label="Listening mode" value={mode} onChange={(event) => setMode(event.target.value)} className="rounded bg-neutral-800 px-3 py-1.5 text-sm">
            <option value="">All modes</option>
            {(modes.data ?? []).map((m) => (
              <option key={m.id} value={m.id}>
                {m.name}
              </option>
            ))}
          </select>
          {refresh}
        </div>
      </header>
      <div className="mb-8 grid grid-cols-1 gap-4 lg:grid-cols-2">
        <ScoredTrackList title="Top Recommendations" subtitle="Highest scoring tracks for this mode" tracks={data.recommendations?.top ?? []} empty="No recommendations yet" />
        <ScoredTrackList title="Low Confidence" subtitle="Currently deprioritized tracks" tracks={data.recommendations?.low ?? []} empty="No low-confidence tracks yet" />
      </div>
      <h2 className="mb-3 text-xl font-bold">Skip Analysis</h2>
      <div className="mb-8 grid grid-cols-1 gap-4 lg:grid-cols-3">
        <SkipPanel title="By Song" rows={data.skips?.songs ?? []} />
        <SkipPanel title="By Artist" rows={data.skips?.artists ?? []} />
        <SkipPanel title="By Genre" rows={data.skips?.genres ?? []} />
      </div>
      <h2 className="mb-3 text-xl font-bold">Listening History</h2>
      <div className="mb-4 grid grid-cols-3 gap-4">
        {[
          ['Total Plays', plays.toLocaleString()],
          ['Total Skips', skips.toLocaleString()],
          ['Skip Rate', formatPercent(skips, plays)],
        ].map(([label, value]) => (
          <div key={label} className="rounded-lg bg-neutral-900 p-4">
            <div className="text-xs uppercase text-neutral-500">{label}</div>
            <div className="text-2xl font-bold">{value}</div>
          </div>
        ))}
      </div>
      <div className="mb-8 grid grid-cols-1 gap-4 lg:grid-cols-3">
        <TopPlaysList title="Top Songs" rows={history.topSongs ?? []} />
        <TopPlaysList title="Top Artists" rows={history.topArtists ?? []} />
        <TopPlaysList title="Top Genres" rows={history.topGenres ?? []} />
      </div>
      <section aria-label="Recent Plays" className="rounded-lg bg-neutral-900 p-4">
        <h3 className="mb-2 font-semibold">Recent Plays</h3>
        {(data.recent ?? []).length === 0 ? (
          <p className="text-sm text-neutral-500">No recent plays</p>
        ) : (
          <ul className="space-y-1">
            {(data.recent ?? []).map((listen, index) => (
              <li key={listen.id ?? index} className="flex items-center gap-3 text-sm">
                <span className="min-w-0 flex-1 truncate">
                  {listen.title} <span className="text-neutral-400">{listen.artist}</span>
                </span>
                <span className="text-xs text-neutral-400">{listen.listeningMode || 'default'}</span>
                <span className={listen.skipped ? 'rounded bg-red-500/20 px-1.5 text-xs text-red-400' : 'rounded bg-green-500/20 px-1.5 text-xs text-green-400'}>
                  {listen.skipped ? 'Skipped' : 'Played'}
                </span>
                <span className="w-24 text-right text-xs tabular-nums text-neutral-400">
                  {formatMs(listen.listenMs)} / {formatMs(listen.durationMs)}
                </span>
              </li>
            ))}
          </ul>
        )}
      </section>
    </section>
  );
}
