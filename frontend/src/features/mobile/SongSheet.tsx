import { useState } from 'react';
import { CheckIcon, CloseIcon, PlusIcon } from '../../components/icons';
import { useUndoToast } from '../../contexts/UndoToastProvider';
import { useAddSongToPlaylist, useCreatePlaylist, usePlaylists, useRecommendationHints } from '../../lib/queries';
import type { HintAction, SongItem } from '../../lib/types';
import { CreatePlaylistSheet } from './CreatePlaylistSheet';
import { SheetItem, SheetPanel, SongCover } from './SheetPanel';

export interface SongSheetProps {
  song: SongItem;
  onClose: () => void;
  onAddToQueue?: (song: SongItem) => void;
  onPlayNext?: (song: SongItem) => void;
  currentPlaylistIds: string[];
}

export const hintUpdatedText = 'Updated recommendation hint';

// What a long press on a song row opens: queue actions, recommendation hints
// and the user's playlists.
export function SongSheet({ song, onClose, onAddToQueue, onPlayNext, currentPlaylistIds }: SongSheetProps) {
  const playlists = usePlaylists();
  const addSong = useAddSongToPlaylist();
  const createPlaylist = useCreatePlaylist();
  const { songHints, setSongHint } = useRecommendationHints();
  const { showUndoToast } = useUndoToast();
  const [added, setAdded] = useState<string[]>([]);
  const [creating, setCreating] = useState(false);
  const members = new Set([...currentPlaylistIds, ...(song.playlistIds ?? []), ...added]);
  const currentHint = songHints.get(song.id)?.action ?? 'clear';

  const act = (action: (chosen: SongItem) => void) => () => {
    action(song);
    onClose();
  };

  const hint = async (action: 'more' | 'less') => {
    const next: HintAction = currentHint === action ? 'clear' : action;
    const previous = currentHint;
    try {
      await setSongHint.mutateAsync({ songId: song.id, action: next });
      showUndoToast(hintUpdatedText, () => setSongHint.mutate({ songId: song.id, action: previous }));
    } catch (error) {
      console.error('Failed to update recommendation hint:', error);
    }
    onClose();
  };

  const addTo = async (playlistId: string) => {
    try {
      await addSong.mutateAsync({ playlistId, songId: song.id });
      setAdded((ids) => [...ids, playlistId]);
    } catch (error) {
      console.error('Failed to add song to playlist:', error);
    }
  };

  const create = async (name: string) => {
    try {
      const created = await createPlaylist.mutateAsync(name);
      await addTo(created.id);
      return true;
    } catch (error) {
      console.error('Failed to create playlist:', error);
      return false;
    }
  };

  return (
    <>
      <SheetPanel label="Song options" onClose={onClose}>
        <div className="flex items-center gap-3 px-5 py-3">
          <SongCover url={song.coverUrl} />
          <div className="min-w-0 flex-1">
            <div className="truncate text-sm font-semibold">{song.title || 'Unknown Title'}</div>
            <div className="truncate text-xs text-neutral-400">{song.artist || 'Unknown Artist'}</div>
          </div>
          <button type="button" aria-label="Close" onClick={onClose} className="p-2 text-neutral-400">
            <CloseIcon />
          </button>
        </div>
        <div className="border-t border-neutral-800 py-1">
          {onAddToQueue && <SheetItem onClick={act(onAddToQueue)}>Add to queue</SheetItem>}
          {onPlayNext && <SheetItem onClick={act(onPlayNext)}>Play next</SheetItem>}
          <SheetItem onClick={() => void hint('more')}>
            {currentHint === 'more' ? 'Clear "Play more" hint' : 'Play more like this'}
          </SheetItem>
          <SheetItem onClick={() => void hint('less')}>
            {currentHint === 'less' ? 'Clear "Play less" hint' : 'Play less like this'}
          </SheetItem>
        </div>
        <div className="border-t border-neutral-800 py-1">
          <div className="px-5 pb-1 pt-3 text-xs font-semibold uppercase tracking-wide text-neutral-500">Add to playlist</div>
          <SheetItem onClick={() => setCreating(true)}>
            <span className="flex h-10 w-10 items-center justify-center rounded bg-neutral-800">
              <PlusIcon />
            </span>
            Create new playlist
          </SheetItem>
          {(playlists.data ?? []).map((playlist) => {
            const member = members.has(playlist.id);
            return (
              <SheetItem key={playlist.id} checked={member} disabled={member} onClick={() => void addTo(playlist.id)}>
                <SongCover url={playlist.coverUrl} size="h-10 w-10" />
                <span className="min-w-0 flex-1 truncate">{playlist.name}</span>
                {member && <CheckIcon className="h-5 w-5 text-green-400" />}
              </SheetItem>
            );
          })}
        </div>
      </SheetPanel>
      {creating && <CreatePlaylistSheet layer={1} onClose={() => setCreating(false)} onCreate={create} />}
    </>
  );
}
