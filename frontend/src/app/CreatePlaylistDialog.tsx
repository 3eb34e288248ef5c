import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useDialogLayer } from '../components/layers';
import { postNewPlaylist, postPlaylistSongs } from '../lib/api';
import { invalidateAfter } from '../lib/queries/invalidation';
import { usePlaylistContext, type PlaylistRequestOptions } from '../contexts/PlaylistProvider';

export interface PlaylistRequest {
  options?: PlaylistRequestOptions;
  resolve: (id: string | null) => void;
}

export function CreatePlaylistDialog({ request, onDone }: { request: PlaylistRequest; onDone: () => void }) {
  const { addPlaylist } = usePlaylistContext();
  const queryClient = useQueryClient();
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const songIds = request.options?.songIds ?? [];

  const create = async () => {
    const trimmed = name.trim();
    if (!trimmed || busy) return;
    setBusy(true);
    try {
      const created = await postNewPlaylist(trimmed, songIds);
      // An older server ignores the ids of the create request.
      if (songIds.length > 0 && created.songCount === 0) await postPlaylistSongs(created.id, songIds);
      addPlaylist(created);
      setName('');
      request.resolve(created.id);
      onDone();
      void invalidateAfter(
        queryClient,
        songIds.length > 0 ? { kind: 'playlistSongsChanged', playlistId: created.id, songIds } : { kind: 'playlistCreated' },
      );
    } catch (error) {
      console.error('Failed to create playlist:', error);
    } finally {
      setBusy(false);
    }
  };

  const cancel = () => {
    request.resolve(null);
    onDone();
  };
  const form = useDialogLayer<HTMLFormElement>(cancel);

  return (
    <div className="fixed inset-0 z-[70] flex items-center justify-center bg-black/70">
      <form
        ref={form}
        role="dialog"
        aria-label="Create playlist"
        className="w-full max-w-sm space-y-4 rounded-lg bg-neutral-900 p-6 shadow-xl"
        onSubmit={(event) => {
          event.preventDefault();
          void create();
        }}
      >
        <h2 className="text-lg font-semibold">Create playlist</h2>
        <input
          autoFocus
          type="text"
          value={name}
          placeholder="Playlist name"
          onChange={(event) => setName(event.target.value)}
          className="w-full rounded bg-neutral-800 px-3 py-2 text-sm outline-none focus:ring-1 focus:ring-green-500"
        />
        <div className="flex justify-end gap-2">
          <button type="button" onClick={cancel} className="rounded px-4 py-2 text-sm text-neutral-300 hover:text-white">
            Cancel
          </button>
          <button
            type="submit"
            disabled={name.trim() === '' || busy}
            className="rounded bg-green-500 px-4 py-2 text-sm font-semibold text-black hover:bg-green-400 disabled:opacity-40"
          >
            Create
          </button>
        </div>
      </form>
    </div>
  );
}
