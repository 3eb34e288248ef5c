import clsx from 'clsx';
import { useEffect, useRef, useState } from 'react';
import { Popup, usePopup } from '../../components/Popup';
import { CheckIcon, PlusIcon } from '../../components/icons';
import { usePlaylistContext } from '../../contexts/PlaylistProvider';
import { useSongPlaylists } from '../../lib/queries';
import type { SongItem } from '../../lib/types';

export const outlineMs = 700;

// The player bar's playlist button: membership of the current song, changed
// with a click per playlist.
export function AddToPlaylistPopup({ song, disabled }: { song: SongItem | null; disabled?: boolean }) {
  const popup = usePopup();
  const anchor = useRef<HTMLButtonElement>(null);
  const { requestPlaylist } = usePlaylistContext();
  const { playlists, query, addSong, removeSong } = useSongPlaylists(song?.id);
  const [filter, setFilter] = useState('');
  // Local marks shown at once, dropped once the server's set agrees.
  const [marks, setMarks] = useState<Map<string, boolean>>(new Map());
  const [outlined, setOutlined] = useState<string | null>(null);
  const serverSet = query.data;

  useEffect(() => setMarks(new Map()), [song?.id]);
  useEffect(() => {
    if (!serverSet) return;
    setMarks((current) => {
      let changed = false;
      const next = new Map(current);
      for (const [id, member] of current) {
        if (serverSet.has(id) === member) {
          next.delete(id);
          changed = true;
        }
      }
      return changed ? next : current;
    });
  }, [serverSet]);
  useEffect(() => {
    if (outlined === null) return;
    const timer = setTimeout(() => setOutlined(null), outlineMs);
    return () => clearTimeout(timer);
  }, [outlined]);

  const isMember = (id: string) => marks.get(id) ?? serverSet?.has(id) ?? false;
  const anyMember = playlists.some((playlist) => isMember(playlist.id));
  const needle = filter.trim().toLowerCase();
  const matching = playlists.filter((playlist) => playlist.name.toLowerCase().includes(needle));
  const saved = matching.filter((playlist) => isMember(playlist.id));
  const others = matching.filter((playlist) => !isMember(playlist.id));

  const toggle = (playlistId: string) => {
    if (!song) return;
    const member = isMember(playlistId);
    setMarks((current) => new Map(current).set(playlistId, !member));
    setOutlined(playlistId);
    const change = member ? removeSong(playlistId, song.id) : addSong(playlistId, song.id);
    change.catch((error: unknown) => {
      console.error('Failed to update playlist:', error);
      setMarks((current) => {
        const next = new Map(current);
        next.delete(playlistId);
        return next;
      });
    });
  };

  const row = (id: string, name: string, member: boolean) => (
    <li key={id}>
      <button
        type="button"
        title={member ? 'Already in this playlist' : undefined}
        onClick={() => toggle(id)}
        className={clsx(
          'flex w-full items-center justify-between rounded px-2 py-1.5 text-left text-sm hover:bg-neutral-800',
          outlined === id && 'outline outline-1 outline-green-500',
        )}
      >
        <span className="truncate">{name}</span>
        {member && <CheckIcon className="h-4 w-4 text-green-400" />}
      </button>
    </li>
  );

  return (
    <div className="relative">
      <button
        ref={anchor}
        type="button"
        title="Add to playlist"
        aria-label="Add to playlist"
        disabled={disabled || !song}
        onClick={popup.toggle}
        className={clsx('rounded-full p-1.5 hover:bg-neutral-800 disabled:opacity-40', anyMember ? 'text-green-400' : 'text-neutral-400')}
      >
        <PlusIcon className="h-4 w-4" />
        {anyMember && <span className="sr-only">(saved)</span>}
      </button>
      <Popup
        popup={popup}
        anchorRef={anchor}
        className="absolute bottom-10 left-0 z-40 w-72 rounded-lg border border-neutral-700 bg-neutral-900 p-3 shadow-xl"
      >
        <h3 className="pb-2 text-sm font-semibold">Add to playlist</h3>
        <input
          type="text"
          value={filter}
          placeholder="Find a playlist"
          onChange={(event) => setFilter(event.target.value)}
          className="mb-2 w-full rounded bg-neutral-800 px-2 py-1 text-sm outline-none"
        />
        <button
          type="button"
          onClick={() => {
            if (song) void requestPlaylist({ songIds: [song.id] });
            popup.hide();
          }}
          className="mb-2 flex w-full items-center gap-2 rounded px-2 py-1.5 text-sm hover:bg-neutral-800"
        >
          <PlusIcon className="h-4 w-4" /> New playlist
        </button>
        {matching.length === 0 ? (
          <p className="px-2 py-1 text-sm text-neutral-500">No playlists found.</p>
        ) : (
          <div className="max-h-64 overflow-y-auto">
            {saved.length > 0 && (
              <>
                <h4 className="px-2 pt-1 text-xs uppercase text-neutral-500">Saved in</h4>
                <ul>{saved.map((playlist) => row(playlist.id, playlist.name, true))}</ul>
              </>
            )}
            {others.length > 0 && (
              <>
                <h4 className="px-2 pt-1 text-xs uppercase text-neutral-500">Other playlists</h4>
                <ul>{others.map((playlist) => row(playlist.id, playlist.name, false))}</ul>
              </>
            )}
          </div>
        )}
      </Popup>
    </div>
  );
}
