import { useQueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { deleteSong } from '../../lib/api';
import type { AlbumFlag, SongFlag } from '../../lib/adminTypes';
import { invalidateAfter, useFlags, useResolveAlbumFlag, useResolveSongFlag, type FlagResolution } from '../../lib/queries';
import { errorStatus, flagTypeLabel, resolutionLabel } from './consoleRules';
import { songForEditing } from './songDialogs';
import { useSongRepairDialogs } from './useSongRepairDialogs';
import { Badge, Button, Card, StatusLine } from './widgets';

const localTime = (seconds: number) => new Date(seconds * 1000).toLocaleString();
const artistOfFlag = (flag: SongFlag) => flag.songArtistName ?? flag.songArtist;

function Fact({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div>
      <span className="text-neutral-500">{label}: </span>
      <span className="break-all text-neutral-300">{value}</span>
    </div>
  );
}

interface SongFlagCardProps {
  flag: SongFlag;
  onResolve: (action: FlagResolution['action']) => void;
  onEdit: () => void;
  onReplace: () => void;
  onDelete: () => void;
}

function SongFlagCard({ flag, onResolve, onEdit, onReplace, onDelete }: SongFlagCardProps) {
  return (
    <li aria-label={flag.songTitle} className="space-y-2 rounded bg-neutral-800 p-4 text-sm">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <div className="font-medium text-white">{flag.songTitle}</div>
          <div className="text-neutral-400">
            {artistOfFlag(flag)} - {flag.songAlbum}
          </div>
        </div>
        <div className="flex items-center gap-2 text-xs text-neutral-400">
          <Badge>{flagTypeLabel(flag.flagType)}</Badge>
          <span>{localTime(flag.createdAt)}</span>
        </div>
      </div>
      {flag.reason && (
        <div>
          <span className="text-neutral-500">Reason:</span> <span className="text-neutral-200">{flag.reason}</span>
        </div>
      )}
      <div className="grid gap-1 text-xs md:grid-cols-2">
        <Fact label="Song ID" value={flag.songId} />
        <Fact label="Album ID" value={flag.songAlbumId || '—'} />
        <Fact label="Artist ID" value={flag.songArtistId || '—'} />
        <Fact label="Reporter" value={`${flag.createdByUsername} (${flag.createdBy})`} />
      </div>
      {flag.status === 'pending' ? (
        <div className="flex flex-wrap gap-2">
          <Button tone="primary" onClick={() => onResolve('fixed')}>
            Mark fixed
          </Button>
          <Button onClick={() => onResolve('dismissed')}>Dismiss</Button>
          <Button onClick={onEdit}>Edit metadata</Button>
          <Button onClick={onReplace}>Replace audio</Button>
          <Button tone="danger" onClick={onDelete}>
            Delete song
          </Button>
        </div>
      ) : (
        <div className="text-neutral-400">Resolution: {resolutionLabel(flag.resolutionAction)}</div>
      )}
    </li>
  );
}

function AlbumFlagCard({ flag, onResolve }: { flag: AlbumFlag; onResolve: (action: FlagResolution['action']) => void }) {
  return (
    <li aria-label={flag.albumName} className="space-y-2 rounded bg-neutral-800 p-4 text-sm">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <div className="font-medium text-white">{flag.albumName}</div>
          <div className="text-neutral-400">{flag.albumArtist}</div>
        </div>
        <div className="flex items-center gap-2 text-xs text-neutral-400">
          <Badge>{flagTypeLabel(flag.flagType)}</Badge>
          <span>{localTime(flag.createdAt)}</span>
        </div>
      </div>
      <div className="text-xs text-neutral-400">
        Reporter: {flag.createdByUsername} ({flag.createdBy})
      </div>
      {flag.reason && <div className="text-neutral-200">{flag.reason}</div>}
      {flag.status === 'pending' ? (
        <div className="flex gap-2">
          <Button tone="primary" onClick={() => onResolve('fixed')}>
            Mark fixed
          </Button>
          <Button onClick={() => onResolve('dismissed')}>Dismiss</Button>
        </div>
      ) : (
        <div className="text-neutral-400">Resolution: {resolutionLabel(flag.resolutionAction)}</div>
      )}
    </li>
  );
}

export function FlagReportsPanel() {
  const [flagStatus, setFlagStatus] = useState('pending');
  const [status, setStatus] = useState('');
  const client = useQueryClient();
  const repair = useSongRepairDialogs(setStatus);
  const flags = useFlags(flagStatus);
  const resolveSong = useResolveSongFlag();
  const resolveAlbum = useResolveAlbumFlag();
  const songFlags = flags.data?.songFlags ?? [];
  const albumFlags = flags.data?.albumFlags ?? [];

  const act = async (call: () => Promise<unknown>, done: string) => {
    try {
      await call();
      setStatus(done);
    } catch (error) {
      setStatus(errorStatus(error));
    }
  };

  const removeSong = (flag: SongFlag) => {
    if (!window.confirm(`Delete "${flag.songTitle}" by ${flag.songArtist}?`)) return;
    void act(async () => {
      await deleteSong(flag.songId);
      await invalidateAfter(client, { kind: 'songDeleted' });
    }, 'Song deleted.');
  };

  return (
    <Card>
      <div className="mb-4 flex flex-wrap items-start justify-between gap-3">
        <div>
          <h2 className="text-lg font-semibold text-white">Flag Reports</h2>
          <p className="text-sm text-neutral-400">User reports from the right-click flag menu for songs and albums</p>
        </div>
        <div className="flex items-center gap-3 text-sm text-neutral-400">
          <span>{flags.isLoading ? 'Loading...' : `${songFlags.length + albumFlags.length} ${flagStatus}`}</span>
          <select
            aria-label="Flag status"
            className="rounded bg-neutral-700 px-2 py-1.5 text-sm text-white"
            value={flagStatus}
            onChange={(event) => setFlagStatus(event.target.value)}
          >
            <option value="pending">Pending</option>
            <option value="resolved">Resolved</option>
          </select>
        </div>
      </div>
      <div className="mb-3">
        <StatusLine text={status} />
      </div>
      {flags.isLoading ? (
        <p className="text-sm text-neutral-400">Loading flags...</p>
      ) : songFlags.length === 0 && albumFlags.length === 0 ? (
        <p className="text-sm text-neutral-400">No flags found.</p>
      ) : (
        <div className="space-y-6">
          {songFlags.length > 0 && (
            <section aria-label="Songs">
              <h3 className="mb-2 font-medium text-white">Songs</h3>
              <ul className="space-y-3">
                {songFlags.map((flag) => (
                  <SongFlagCard
                    key={flag.id}
                    flag={flag}
                    onResolve={(action) =>
                      void act(() => resolveSong.mutateAsync({ flagId: flag.id, action }), 'Song flag resolved.')
                    }
                    onEdit={() =>
                      repair.edit(
                        songForEditing({
                          id: flag.songId,
                          title: flag.songTitle,
                          artistName: artistOfFlag(flag),
                          artistId: flag.songArtistId,
                          album: flag.songAlbum,
                          albumId: flag.songAlbumId,
                        }),
                      )
                    }
                    onReplace={() => repair.replace({ id: flag.songId, title: flag.songTitle })}
                    onDelete={() => removeSong(flag)}
                  />
                ))}
              </ul>
            </section>
          )}
          {albumFlags.length > 0 && (
            <section aria-label="Albums">
              <h3 className="mb-2 font-medium text-white">Albums</h3>
              <ul className="space-y-3">
                {albumFlags.map((flag) => (
                  <AlbumFlagCard
                    key={flag.id}
                    flag={flag}
                    onResolve={(action) =>
                      void act(() => resolveAlbum.mutateAsync({ flagId: flag.id, action }), 'Album flag resolved.')
                    }
                  />
                ))}
              </ul>
            </section>
          )}
        </div>
      )}
      {repair.dialogs}
    </Card>
  );
}
