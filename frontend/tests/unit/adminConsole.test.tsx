import { act, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AdminSettings, AdminStats, JobStatusEvent } from '../../src/lib/adminTypes';
import { adminQueryKeys } from '../../src/lib/queries';
import {
  effectiveProvider,
  enrichmentProviders,
  flagTypeLabel,
  numberEntry,
  parseGenreText,
  resolutionLabel,
  shortErrorLength,
  shortErrorStatus,
} from '../../src/features/admin/consoleRules';
import { ReplaceAudioDialog } from '../../src/features/admin/ReplaceAudioDialog';
import { uploadReplacementAudio } from '../../src/features/admin/replaceAudioUpload';
import { savedStatus } from '../../src/features/admin/settingsFields';
import { SettingsForm } from '../../src/features/admin/SettingsForm';
import { GenreIssuesPanel } from '../../src/features/admin/GenreIssuesPanel';
import { SongToolsPanel } from '../../src/features/admin/SongToolsPanel';
import { useProcessStatusStream } from '../../src/features/admin/useProcessStatusStream';
import AdminPage from '../../src/features/pages/AdminPage';
import { QuickActionsPanel } from '../../src/features/admin/QuickActionsPanel';
import type { JobStatuses } from '../../src/features/admin/useProcessStatusStream';
import { useState } from 'react';
import { testQueryClient, withQueryClient } from './helpers';
import { server } from './server';

const baseSettings: AdminSettings = {
  unprocessedDir: '/in',
  processedDir: '/out',
  unprocessableDir: '/bad',
  opusKbps: 128,
  parallel: 4,
  reconvertOpus: false,
  deleteAfterImport: false,
  registrationEnabled: true,
  allowUserFlags: true,
  spotifyEnabled: false,
  spotifyClientId: '',
  spotifyClientSecret: '',
  musicbrainzEnabled: false,
  normalizationEnabled: false,
  targetLufs: -14,
  truePeakLimit: -1,
  recHistoryWindowDays: 90,
  recencyWeightDays: 30,
  forYouEnabled: true,
  forYouRefreshHours: 24,
  forYouMaxSongs: 30,
  forYouNewlyAddedDays: 14,
  forYouRediscoverDays: 30,
  forYouFavoritesRecentExclusionDays: 7,
  forYouMinChangePercent: 35,
  forYouTemplateNewlyAdded: true,
  forYouTemplateYouMightLike: true,
  forYouTemplateRediscover: true,
  forYouTemplateBecauseYouLiked: true,
  forYouTemplateFavoritesMix: true,
  onboardingCompleted: true,
  ffmpegAvailable: true,
};

class FakeEventSource {
  static last: FakeEventSource | undefined;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: (() => void) | null = null;
  closed = false;
  constructor(
    public url: string,
    public init?: EventSourceInit,
  ) {
    FakeEventSource.last = this;
  }
  close() {
    this.closed = true;
  }
  send(frame: unknown) {
    act(() => this.onmessage?.(new MessageEvent('message', { data: JSON.stringify(frame) })));
  }
}

const idle = { total: 0, processed: 0, current_song: '', running: false };
function frame(changes: Partial<JobStatusEvent> & { enrichRunning?: boolean } = {}): JobStatusEvent {
  const { enrichRunning = false, ...rest } = changes;
  return {
    status: { total: 0, processed: 0, failed: 0, current_file: '', running: false, errors: [] },
    enrichStatus: { ...idle, enriched: 0, running: enrichRunning, mode: 'missing', provider: 'auto' },
    normalizeStatus: { ...idle, normalized: 0 },
    readyCount: 5,
    pendingCount: 0,
    processingCount: 0,
    ...rest,
  };
}

beforeEach(() => {
  FakeEventSource.last = undefined;
  vi.stubGlobal('EventSource', FakeEventSource);
});
afterEach(() => vi.unstubAllGlobals());

describe('the process-status stream', () => {
  function openStream() {
    const client = testQueryClient();
    const stats: AdminStats = { songCount: 1, playableCount: 1, pendingCount: 0, processingCount: 0, storageBytes: 777 };
    client.setQueryData(adminQueryKeys.stats, stats);
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const hook = renderHook(() => useProcessStatusStream(), { wrapper: withQueryClient(client) });
    const source = FakeEventSource.last!;
    const invalidated = (key: readonly unknown[]) =>
      invalidate.mock.calls.filter(([filters]) => JSON.stringify((filters as { queryKey: unknown }).queryKey) === JSON.stringify(key)).length;
    return { client, hook, source, invalidated };
  }

  it('opens the stream with credentials and refetches pending files only when the count changes', () => {
    const { source, invalidated } = openStream();
    expect(source.url).toBe('/api/admin/process-status');
    expect(source.init?.withCredentials).toBe(true);
    const pendingRefetches: number[] = [];
    for (const pendingCount of [0, 3, 3]) {
      source.send(frame({ pendingCount }));
      pendingRefetches.push(invalidated(adminQueryKeys.pending));
    }
    expect(pendingRefetches).toEqual([0, 1, 1]);
  });

  it('refetches the overview counts and every missing-genre list when an enrichment ends', () => {
    const { source, invalidated } = openStream();
    source.send(frame({ enrichRunning: true }));
    expect(invalidated(adminQueryKeys.overviewCounts)).toBe(0);
    source.send(frame({ enrichRunning: false }));
    expect(invalidated(adminQueryKeys.overviewCounts)).toBe(1);
    expect(invalidated(adminQueryKeys.missingGenresPrefix)).toBe(1);
    source.send(frame({ enrichRunning: false }));
    expect(invalidated(adminQueryKeys.overviewCounts)).toBe(1);
  });

  it('reads the statistics again when the ingest pass ends, so the first import shows its storage', () => {
    const { source, invalidated } = openStream();
    const pass = (running: boolean) => frame({ status: { total: 1, processed: running ? 0 : 1, failed: 0, current_file: '', running, errors: [] } });
    source.send(pass(true));
    source.send(pass(true));
    expect(invalidated(adminQueryKeys.stats)).toBe(0);
    source.send(pass(false));
    expect(invalidated(adminQueryKeys.stats)).toBe(1);
  });

  it('patches the cached statistics and keeps the storage figure of frames without one', () => {
    const { client, source, hook } = openStream();
    source.send(frame({ readyCount: 9, pendingCount: 2, processingCount: 4 }));
    expect(client.getQueryData(adminQueryKeys.stats)).toMatchObject({ songCount: 9, playableCount: 9, pendingCount: 2, processingCount: 4, storageBytes: 777 });
    source.send(frame({ readyCount: 9, storageBytes: 1234 }));
    expect(client.getQueryData<AdminStats>(adminQueryKeys.stats)?.storageBytes).toBe(1234);
    expect(hook.result.current.enrichStatus?.provider).toBe('auto');
  });

  it('closes for good on an error and when the page goes', () => {
    const { source, hook } = openStream();
    act(() => source.onerror?.());
    expect(source.closed).toBe(true);
    expect(FakeEventSource.last).toBe(source);
    hook.unmount();
  });
});

describe('console rules', () => {
  it.each([
    [true, false, ['spotify'], 'spotify'],
    [true, true, ['auto', 'spotify', 'musicbrainz'], 'auto'],
    [false, true, ['musicbrainz'], 'musicbrainz'],
    [false, false, [], undefined],
  ])('Spotify configured %s, MusicBrainz %s offer %j with default %s', (spotify, musicbrainz, values, defaultValue) => {
    const settings = { ...baseSettings, spotifyEnabled: spotify, spotifyClientId: 'id', spotifyClientSecret: spotify ? '********' : '', musicbrainzEnabled: musicbrainz };
    const providers = enrichmentProviders(settings);
    expect(providers.options.map((option) => option.value)).toEqual(values);
    expect(providers.defaultValue).toBe(defaultValue);
  });

  it('a choice that is no longer offered falls back to the default', () => {
    const providers = enrichmentProviders({ ...baseSettings, musicbrainzEnabled: true });
    expect(effectiveProvider('spotify', providers)).toBe('musicbrainz');
    expect(effectiveProvider('musicbrainz', providers)).toBe('musicbrainz');
  });

  it.each([
    ['', 0],
    ['  ', 0],
    ['96', 96],
    ['-13.5', -13.5],
  ])('the number entry %j stores %d', (text, value) => {
    expect(numberEntry(text)).toBe(value);
  });

  it.each([
    [' rock , , jazz ', ['rock', 'jazz']],
    [', ,', []],
    ['indie rock', ['indie rock']],
  ])('the genre text %j gives %j', (text, genres) => {
    expect(parseGenreText(text)).toEqual(genres);
  });

  it.each([
    ['metadata_issue', 'Metadata'],
    ['audio_issue', 'Audio'],
    ['other', 'Other'],
    ['mystery', 'mystery'],
  ])('the flag type %s reads %s', (type, label) => {
    expect(flagTypeLabel(type)).toBe(label);
  });

  it.each([
    ['fixed', 'Fixed'],
    ['dismissed', 'Dismissed'],
    ['approved', 'Resolved (legacy)'],
    [null, 'Resolved (legacy)'],
  ])('the resolution %s reads %s', (action, label) => {
    expect(resolutionLabel(action)).toBe(label);
  });

  it('the saved status names each field the server stored differently, never the secret', () => {
    expect(savedStatus(baseSettings, { ...baseSettings, spotifyClientSecret: '********' })).toBe('Saved');
    expect(savedStatus({ ...baseSettings, opusKbps: 16, parallel: 0 }, { ...baseSettings, opusKbps: 128, parallel: 1 })).toBe(
      'Saved; the server kept 128 for Opus Bitrate (kbps), 1 for Parallel Processing',
    );
  });
});

describe('the configuration form', () => {
  it('an emptied number field stores 0 and a typed one its number', async () => {
    const changes: AdminSettings[] = [];
    render(<SettingsForm settings={baseSettings} onChange={(next) => changes.push(next)} onSave={() => {}} status="" />);
    const field = screen.getByLabelText('Opus Bitrate (kbps)');
    await userEvent.clear(field);
    expect(changes.at(-1)?.opusKbps).toBe(0);
    await userEvent.type(field, '7');
    expect(changes.at(-1)?.opusKbps).toBe(7);
  });

  it('shows "Credentials configured" for a stored id and the secret placeholder', () => {
    render(
      <SettingsForm
        settings={{ ...baseSettings, spotifyEnabled: true, spotifyClientId: 'abc', spotifyClientSecret: '********' }}
        onChange={() => {}}
        onSave={() => {}}
        status=""
      />,
    );
    expect(screen.getByText('Credentials configured')).toBeTruthy();
    expect(screen.queryByPlaceholderText('Your Spotify Client Secret')).toBeNull();
  });
});

class FakeUpload {
  onprogress: ((event: ProgressEvent) => void) | null = null;
}
class FakeRequest {
  upload = new FakeUpload();
  status = 0;
  responseText = '';
  withCredentials = false;
  url = '';
  sent: FormData | undefined;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  open(_method: string, url: string) {
    this.url = url;
  }
  send(body: FormData) {
    this.sent = body;
  }
  progress(loaded: number, total: number) {
    this.upload.onprogress?.({ lengthComputable: true, loaded, total } as ProgressEvent);
  }
  finish(status: number, text = '') {
    this.status = status;
    this.responseText = text;
    this.onload?.();
  }
}

describe('replacement uploads', () => {
  const file = new File(['abc'], 'new.flac', { type: 'audio/flac' });

  it.each([
    ['a 2xx answer', (xhr: FakeRequest) => xhr.finish(200, '{"success":true}'), null],
    ['a 400 with its body', (xhr: FakeRequest) => xhr.finish(400, '{"error":"file is required"}'), 'file is required'],
    ['a 500 with a plain body', (xhr: FakeRequest) => xhr.finish(500, 'broken'), 'broken'],
    ['a network failure', (xhr: FakeRequest) => xhr.onerror?.(), 'Upload failed'],
  ])('%s', async (_name, end, message) => {
    const xhr = new FakeRequest();
    const progress: number[] = [];
    const upload = uploadReplacementAudio('s/1', file, (percent) => progress.push(percent), () => xhr as unknown as XMLHttpRequest);
    expect(xhr.url).toBe('/api/admin/songs/s%2F1/replace-audio');
    expect((xhr.sent?.get('file') as File).name).toBe('new.flac');
    xhr.progress(1, 4);
    end(xhr);
    if (message === null) {
      await expect(upload).resolves.toBeUndefined();
      expect(progress).toEqual([25, 100]);
    } else {
      await expect(upload).rejects.toThrow(message);
    }
  });

  it('without a chosen file asks for one and sends nothing', async () => {
    const upload = vi.fn();
    const statuses: string[] = [];
    render(<ReplaceAudioDialog songId="s1" songTitle="Song" onClose={() => {}} setStatus={(text) => statuses.push(text)} upload={upload} />);
    await userEvent.click(screen.getByRole('button', { name: 'Replace audio' }));
    expect(statuses).toEqual(['Select a file to upload.']);
    expect(upload).not.toHaveBeenCalled();
  });

  it('a failed conversion shows the first line of its error inside the open dialog', async () => {
    const statuses: string[] = [];
    const log = `transcode failed: exit status 1\nffmpeg version 5.1 Copyright (c) 2000-2022\n${'  configuration: --enable-x\n'.repeat(80)}`;
    const upload = vi.fn(() => Promise.reject(new Error(log)));
    render(<ReplaceAudioDialog songId="s1" songTitle="Song" onClose={() => {}} setStatus={(text) => statuses.push(text)} upload={upload} />);
    await userEvent.upload(screen.getByLabelText('Audio file'), file);
    await userEvent.click(screen.getByRole('button', { name: 'Replace audio' }));
    const line = await within(screen.getByRole('dialog', { name: 'Replace Audio' })).findByRole('alert');
    expect(line.textContent).toBe('Error: transcode failed: exit status 1');
    expect(statuses).toEqual(['Error: transcode failed: exit status 1']);
  });

  it.each([
    ['a short message', new Error('file is required'), 'Error: file is required'],
    ['the first of several lines', new Error('one\r\ntwo'), 'Error: one'],
    ['a line too long for a dialog', new Error('x'.repeat(500)), `Error: ${'x'.repeat(shortErrorLength - 8)}…`],
  ])('a short error line: %s', (_, error, expected) => {
    expect(shortErrorStatus(error)).toBe(expected);
    expect(shortErrorStatus(error).length).toBeLessThanOrEqual(shortErrorLength);
  });

  it('a refused upload leaves the dialog open with the reply text on the status line', async () => {
    const statuses: string[] = [];
    const onClose = vi.fn();
    const upload = vi.fn(() => Promise.reject(new Error('unsupported audio')));
    render(<ReplaceAudioDialog songId="s1" songTitle="Song" onClose={onClose} setStatus={(text) => statuses.push(text)} upload={upload} />);
    await userEvent.upload(screen.getByLabelText('Audio file'), file);
    await userEvent.click(screen.getByRole('button', { name: 'Replace audio' }));
    await waitFor(() => expect(statuses).toEqual(['Error: unsupported audio']));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Replace audio' })).toBeTruthy();
  });
});

describe('AdminPage', () => {
  function serveConsole({ settings = baseSettings, stored = baseSettings } = {}) {
    const puts: AdminSettings[] = [];
    server.use(
      http.get('*/api/admin/settings', () => HttpResponse.json(settings)),
      http.put('*/api/admin/settings', async ({ request }) => {
        puts.push((await request.json()) as AdminSettings);
        return HttpResponse.json(stored);
      }),
      http.get('*/api/admin/stats', () =>
        HttpResponse.json({ songCount: 3, playableCount: 3, pendingCount: 1, processingCount: 0, storageBytes: 1536 }),
      ),
      http.get('*/api/admin/pending', () =>
        HttpResponse.json({
          files: [{ id: 'p1', original_path: '/bad/x.mp3', filename: 'x.mp3', detected_title: '', detected_artist: '', detected_album: '', error: 'missing title' }],
        }),
      ),
      http.get('*/api/admin/overview-counts', () => HttpResponse.json({ pendingSongFlags: 2, pendingAlbumFlags: 1, missingGenres: 0 })),
    );
    return puts;
  }

  it('waits for settings and stats, then shows the tabs with their badges and the overview', async () => {
    serveConsole({ settings: { ...baseSettings, ffmpegAvailable: false } });
    render(<AdminPage />, { wrapper: withQueryClient(testQueryClient()) });
    expect(screen.getByText('Loading...')).toBeTruthy();
    await screen.findByText('Administration');
    expect(screen.getByText('FFmpeg Not Detected')).toBeTruthy();
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual([
      'Overview',
      'Configuration',
      'Library1',
      'Song Tools',
      'Reports3',
      'Issues',
    ]);
    expect(screen.getByLabelText('Storage Used').textContent).toBe('1.50 KB');
    expect(screen.getByLabelText('Need Metadata Fix').textContent).toBe('1');
    expect(screen.queryByText('Enrich Metadata')).toBeNull();
  });

  it('offers only MusicBrainz, in a disabled select, when the Spotify secret is empty', async () => {
    serveConsole({ settings: { ...baseSettings, spotifyEnabled: true, spotifyClientId: 'id', spotifyClientSecret: '', musicbrainzEnabled: true } });
    render(<AdminPage />, { wrapper: withQueryClient(testQueryClient()) });
    const select = (await screen.findByLabelText('Enrichment provider')) as HTMLSelectElement;
    expect([...select.options].map((option) => option.textContent)).toEqual(['MusicBrainz']);
    expect(select.disabled).toBe(true);
  });

  it('a save takes the stored record and names what the server changed', async () => {
    const puts = serveConsole({ stored: { ...baseSettings, opusKbps: 128 } });
    render(<AdminPage />, { wrapper: withQueryClient(testQueryClient()) });
    await userEvent.click(await screen.findByRole('tab', { name: 'Configuration' }));
    const field = screen.getByLabelText('Opus Bitrate (kbps)');
    await userEvent.clear(field);
    await userEvent.type(field, '7');
    await userEvent.click(screen.getByRole('button', { name: 'Save Configuration' }));
    await screen.findByText('Saved; the server kept 128 for Opus Bitrate (kbps)');
    expect(puts[0].opusKbps).toBe(7);
    expect((screen.getByLabelText('Opus Bitrate (kbps)') as HTMLInputElement).value).toBe('128');
  });

  it('a failed save shows the server text on the status line', async () => {
    serveConsole();
    server.use(http.put('*/api/admin/settings', () => HttpResponse.json({ error: 'disk full' }, { status: 500 })));
    render(<AdminPage />, { wrapper: withQueryClient(testQueryClient()) });
    await userEvent.click(await screen.findByRole('tab', { name: 'Configuration' }));
    await userEvent.click(screen.getByRole('button', { name: 'Save Configuration' }));
    await screen.findByText('Error: disk full');
  });
});

describe('the Song Tools and Issues tabs', () => {
  it('searches from two characters on, 200 ms after the last key, and shows a failure on its status line', async () => {
    const asked: string[] = [];
    server.use(
      http.get('*/api/search', ({ request }) => {
        const q = new URL(request.url).searchParams.get('q') ?? '';
        asked.push(q);
        if (q === 'zz') return HttpResponse.json({ error: 'search is down' }, { status: 500 });
        if (q === 'none') return HttpResponse.json({ songs: [] });
        return HttpResponse.json({ songs: [{ id: 's1', title: '', artist: '', album: '', albumId: '', duration: 1 }] });
      }),
    );
    render(<SongToolsPanel />, { wrapper: withQueryClient(testQueryClient()) });
    const field = screen.getByPlaceholderText('Search songs, artists, or albums...');
    await userEvent.type(field, 'a');
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(asked).toEqual([]);
    await userEvent.type(field, 'b ');
    await screen.findByText('Unknown Title');
    expect(screen.getByText('Unknown Artist - Unknown Album')).toBeTruthy();
    expect(asked).toEqual(['ab']);
    await userEvent.clear(field);
    await userEvent.type(field, 'none');
    await screen.findByText('No matches found.');
    await userEvent.clear(field);
    await userEvent.type(field, 'zz');
    await screen.findByText('Error: search is down');
    expect(screen.queryByText('Unknown Title')).toBeNull();
  });

  it('refuses a genre text of only commas, saves trimmed genres and loads 50 more on request', async () => {
    const limits: string[] = [];
    const saved: unknown[] = [];
    server.use(
      http.get('*/api/admin/issues/missing-genres', ({ request }) => {
        const limit = Number(new URL(request.url).searchParams.get('limit'));
        limits.push(String(limit));
        const songs = Array.from({ length: Math.min(limit, 60) }, (_, i) => ({ id: `s${i}`, title: `Song ${i}`, artist: 'A', album: 'B', addedAt: 1 }));
        return HttpResponse.json({ songs, total: 60, limit, offset: 0 });
      }),
      http.post('*/api/admin/songs/:id/genres', async ({ request }) => {
        saved.push(await request.json());
        return HttpResponse.json({ success: true });
      }),
    );
    render(<GenreIssuesPanel />, { wrapper: withQueryClient(testQueryClient()) });
    await screen.findByText('Showing 50 of 60');
    await userEvent.click(screen.getAllByRole('button', { name: 'Add genres' })[0]);
    const genres = screen.getByPlaceholderText('e.g. indie rock, lofi, pop');
    await userEvent.type(genres, ', ,');
    await userEvent.click(screen.getByRole('button', { name: 'Save genres' }));
    await screen.findByText('Enter at least one genre.');
    expect(saved).toEqual([]);
    await userEvent.clear(genres);
    await userEvent.type(genres, ' rock , , jazz ');
    await userEvent.click(screen.getByRole('button', { name: 'Save genres' }));
    await screen.findByText('Genres saved.');
    expect(saved).toEqual([{ genres: ['rock', 'jazz'] }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Load more' }));
    await waitFor(() => expect(screen.queryByText('Load more')).toBeNull());
    expect(limits).toEqual(['50', '50', '100']);
  });
});

describe('the quick actions', () => {
  function Panel({ statuses }: { statuses: JobStatuses }) {
    const [status, setStatus] = useState('');
    return (
      <>
        <QuickActionsPanel settings={{} as AdminSettings} statuses={statuses} status={status} setStatus={setStatus} />
        <p data-testid="status">{status}</p>
      </>
    );
  }

  it('"Processing started" goes once the pass it names has ended', async () => {
    server.use(http.post('*/api/admin/process', () => HttpResponse.json({ success: true })));
    const pass = (running: boolean) => ({ processStatus: { total: 1, processed: running ? 0 : 1, failed: 0, current_file: '', running, errors: [] } });
    const idleBefore = pass(false);
    const { rerender } = render(<Panel statuses={idleBefore} />, { wrapper: withQueryClient(testQueryClient()) });
    await userEvent.click(screen.getByRole('button', { name: 'Start Processing' }));
    await waitFor(() => expect(screen.getByTestId('status').textContent).toBe('Processing started'));
    rerender(<Panel statuses={pass(true)} />);
    expect(screen.getByTestId('status').textContent).toBe('Processing started');
    rerender(<Panel statuses={pass(false)} />);
    expect(screen.getByTestId('status').textContent).toBe('');
  });
});
