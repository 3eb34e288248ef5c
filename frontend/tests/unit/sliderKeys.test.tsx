import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router-dom';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DesktopPlayerBar, type DesktopPlayerBarProps } from '../../src/features/player/DesktopPlayerBar';
import { AlbumTile } from '../../src/features/catalogue/SectionRow';
import { AutoplayMode } from '../../src/features/player/playerStorage';
import { QueryClientProvider } from '@tanstack/react-query';
import { testQueryClient } from './helpers';
import { PlaylistProvider } from '../../src/contexts/PlaylistProvider';
import { AuthProvider } from '../../src/features/auth/AuthProvider';
import { UndoToastProvider } from '../../src/contexts/UndoToastProvider';
import { SongActionsProvider } from '../../src/contexts/SongActionsProvider';
import type { ReactNode } from 'react';
import { http, HttpResponse } from 'msw';
import { server } from './server';

beforeEach(() => {
  server.use(
    http.get('*/api/auth/me', () => HttpResponse.json({ user: null })),
    http.get('*/api/songs/:id/playlists', () => HttpResponse.json({ playlistIds: [] })),
  );
});

function bar(overrides: Partial<DesktopPlayerBarProps> = {}) {
  const props: DesktopPlayerBarProps = {
    song: null,
    isPlaying: false,
    currentTime: 60,
    duration: 200,
    volume: 0.7,
    muted: false,
    shuffle: false,
    autoplay: AutoplayMode.Disabled,
    upcomingCount: 0,
    enablePrevious: false,
    controlsDisabled: false,
    disableVolumeControls: false,
    onSongContextMenu: vi.fn(),
    onPlayPause: vi.fn(),
    onPrevious: vi.fn(),
    onNext: vi.fn(),
    onShuffleToggle: vi.fn(),
    onAutoplayChange: vi.fn(),
    onSeek: vi.fn(),
    onSeekDragStart: vi.fn(),
    onSeekDragEnd: vi.fn(),
    onVolumeChange: vi.fn(),
    onMutedChange: vi.fn(),
    ...overrides,
  };
  render(<DesktopPlayerBar {...props} />, { wrapper: Providers });
  return props;
}

const song = { id: 's1', title: 'Salt', artist: 'Sea', album: 'Tides', albumId: 'al1', duration: 200, playable: true } as DesktopPlayerBarProps['song'];

describe('the player bar by keyboard', () => {
  it.each([
    ['Seek', 'ArrowRight', 'onSeek', 65],
    ['Seek', 'ArrowLeft', 'onSeek', 55],
    ['Seek', 'End', 'onSeek', 200],
    ['Volume', 'ArrowUp', 'onVolumeChange', 0.75],
    ['Volume', 'ArrowDown', 'onVolumeChange', 0.65],
    ['Volume', 'Home', 'onVolumeChange', 0],
  ] as const)('the %s slider answers %s', async (name, key, handler, expected) => {
    const user = userEvent.setup();
    const props = bar({ song, onSongContextMenu: vi.fn() });
    const slider = screen.getByRole('slider', { name });
    // Reached with Tab like every other control.
    for (let i = 0; i < 20 && document.activeElement !== slider; i++) await user.tab();
    expect(document.activeElement).toBe(slider);
    await user.keyboard(`{${key}}`);
    expect(props[handler]).toHaveBeenCalledWith(expected);
  });

  it('leaves a disabled slider out of the Tab order', () => {
    bar({ song: null });
    expect(screen.getByRole('slider', { name: 'Seek' }).getAttribute('tabindex')).toBe('-1');
    expect(screen.getByRole('slider', { name: 'Volume' }).getAttribute('tabindex')).toBe('0');
    expect(screen.getByRole('slider', { name: 'Seek' }).getAttribute('aria-valuetext')).toBe('1:00 of 3:20');
  });
});

function Providers({ children }: { children: ReactNode }) {
  return (
    <QueryClientProvider client={testQueryClient()}>
      <MemoryRouter>
        <AuthProvider>
          <UndoToastProvider>
            <PlaylistProvider requestPlaylist={() => Promise.resolve(null)}>
              <SongActionsProvider value={{ addToQueue: vi.fn(), addSongsToQueue: vi.fn(), playNext: vi.fn(), editSong: vi.fn() }}>
                {children}
              </SongActionsProvider>
            </PlaylistProvider>
          </UndoToastProvider>
        </AuthProvider>
      </MemoryRouter>
    </QueryClientProvider>
  );
}

describe('album covers', () => {
  it.each([
    ['with a cover', { id: 'al1', album: 'Tides', artist: 'Sea', songCount: 3, coverUrl: '/api/cover/al1' }],
    ['without one', { id: 'al2', album: 'Dunes', artist: 'Sand', songCount: 1 }],
  ])('link by the album name %s', (_case, album) => {
    render(<AlbumTile album={album} />, { wrapper: Providers });
    const links = screen.getAllByRole('link');
    for (const link of links) expect(link.getAttribute('aria-label') ?? link.textContent?.trim()).toBeTruthy();
    expect(screen.getAllByRole('link', { name: album.album }).length).toBeGreaterThan(0);
  });
});
