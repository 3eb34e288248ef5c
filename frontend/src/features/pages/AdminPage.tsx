import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useState } from 'react';
import type { AdminSettings } from '../../lib/adminTypes';
import {
  adminQueryKeys,
  useAdminSettings,
  useAdminStats,
  useOverviewCounts,
  usePendingFiles,
  useSaveSettings,
} from '../../lib/queries';
import { AdminTabs, type AdminTab, type AdminTabId } from '../admin/AdminTabs';
import { errorStatus } from '../admin/consoleRules';
import { FFmpegWarning } from '../admin/FFmpegWarning';
import { FlagReportsPanel } from '../admin/FlagReportsPanel';
import { GenreIssuesPanel } from '../admin/GenreIssuesPanel';
import { LibraryOverviewPanel } from '../admin/LibraryOverviewPanel';
import { PendingFilesPanel } from '../admin/PendingFilesPanel';
import { QuickActionsPanel } from '../admin/QuickActionsPanel';
import { savedStatus } from '../admin/settingsFields';
import { SettingsForm } from '../admin/SettingsForm';
import { SongToolsPanel } from '../admin/SongToolsPanel';
import { useProcessStatusStream } from '../admin/useProcessStatusStream';
import { StatusLine } from '../admin/widgets';

export default function AdminPage() {
  const client = useQueryClient();
  const settingsQuery = useAdminSettings();
  const statsQuery = useAdminStats();
  const pendingQuery = usePendingFiles();
  const countsQuery = useOverviewCounts();
  const saveSettings = useSaveSettings();
  const statuses = useProcessStatusStream();
  const [working, setWorking] = useState<AdminSettings | null>(null);
  const [status, setStatus] = useState('');
  const [tab, setTab] = useState<AdminTabId>('overview');

  // The working copy comes from the first settings reply only; later replies
  // leave what is being edited alone.
  useEffect(() => {
    if (working === null && settingsQuery.data) setWorking(settingsQuery.data);
  }, [working, settingsQuery.data]);

  const refreshAll = useCallback(async () => {
    setStatus('');
    await Promise.all(
      [adminQueryKeys.settings, adminQueryKeys.stats, adminQueryKeys.pending, adminQueryKeys.overviewCounts].map((queryKey) =>
        client.refetchQueries({ queryKey, exact: true }),
      ),
    );
  }, [client]);

  const copy = working ?? settingsQuery.data;
  const stats = statsQuery.data;
  if (!settingsQuery.data || !stats || !copy) {
    return (
      <div className="p-6">
        <h1 className="mb-2 text-2xl font-bold text-white">Admin</h1>
        <p className="text-neutral-400">{status || 'Loading...'}</p>
      </div>
    );
  }

  const save = async () => {
    setStatus('Saving...');
    try {
      const stored = await saveSettings.mutateAsync(copy);
      setWorking(stored);
      await refreshAll();
      setStatus(savedStatus(copy, stored));
    } catch (error) {
      setStatus(errorStatus(error));
    }
  };

  const pendingFiles = pendingQuery.data ?? [];
  const counts = countsQuery.data;
  const tabs: AdminTab[] = [
    { id: 'overview', label: 'Overview' },
    { id: 'configuration', label: 'Configuration' },
    { id: 'library', label: 'Library', count: pendingFiles.length },
    { id: 'metadata', label: 'Song Tools' },
    { id: 'reports', label: 'Reports', count: counts ? (counts.pendingSongFlags ?? 0) + (counts.pendingAlbumFlags ?? 0) : undefined },
    { id: 'issues', label: 'Issues', count: counts?.missingGenres },
  ];

  return (
    <div className="p-6">
      {settingsQuery.data.ffmpegAvailable === false && <FFmpegWarning />}
      <h1 className="text-2xl font-bold text-white">Administration</h1>
      <p className="mb-6 text-sm text-neutral-400">Manage your music library, process files, and configure system settings</p>
      <AdminTabs tabs={tabs} current={tab} onSelect={setTab} />
      {tab === 'overview' && (
        <div className="grid gap-6 lg:grid-cols-3">
          <div className="lg:col-span-2">
            <QuickActionsPanel settings={copy} statuses={statuses} status={status} setStatus={setStatus} />
          </div>
          <LibraryOverviewPanel stats={stats} pendingCount={pendingFiles.length} onRefresh={() => void refreshAll()} />
        </div>
      )}
      {tab === 'configuration' && <SettingsForm settings={copy} onChange={setWorking} onSave={() => void save()} status={status} />}
      {tab === 'library' && (
        <div className="space-y-3">
          <StatusLine text={status} />
          <PendingFilesPanel files={pendingFiles} setStatus={setStatus} onReprocessed={refreshAll} />
        </div>
      )}
      {tab === 'metadata' && <SongToolsPanel />}
      {tab === 'reports' && <FlagReportsPanel />}
      {tab === 'issues' && <GenreIssuesPanel />}
    </div>
  );
}
