import { CheckIcon, MusicIcon, PlusIcon } from '../../components/icons';
import { useSongPlaylists } from '../../lib/queries';
import type { SongItem } from '../../lib/types';
import { BottomSheet } from './BottomSheet';
import { songArtist, songTitle } from './songText';

const countText = (count: number) => `${count} ${count === 1 ? 'song' : 'songs'}`;

// The current song's playlists: a tap adds it to a playlist or takes it out.
export function PlaylistSheet({
  song,
  onClose,
  closeOnPick,
  swipe,
}: {
  song: SongItem;
  onClose: () => void;
  closeOnPick: boolean;
  swipe: 'header' | 'sheet';
}) {
  const { playlists, isInPlaylist, addSong, removeSong } = useSongPlaylists(song.id);

  const toggle = (playlistId: string) => {
    const change = isInPlaylist(playlistId) ? removeSong(playlistId, song.id) : addSong(playlistId, song.id);
    change.catch((error: unknown) => console.error('Failed to update playlist:', error));
    if (closeOnPick) onClose();
  };
  const create = () => {
    addSong(null, song.id).catch((error: unknown) => console.error('Failed to create playlist:', error));
    if (closeOnPick) onClose();
  };

  return (
    <BottomSheet
      label="Add to playlist"
      onClose={onClose}
      swipe={swipe}
      layer={2}
      header={
        <div>
          <h2 className="text-lg font-bold">Add to playlist</h2>
          <p className="truncate text-sm text-neutral-400">
            {songTitle(song)} · {songArtist(song)}
          </p>
        </div>
      }
    >
      <button type="button" onClick={create} className="flex w-full items-center gap-3 rounded-lg p-2 text-left active:bg-neutral-800">
        <span className="flex h-12 w-12 items-center justify-center rounded bg-neutral-800">
          <PlusIcon />
        </span>
        <span className="font-medium">Create new playlist</span>
      </button>
      <ul>
        {playlists.map((playlist) => {
          const member = isInPlaylist(playlist.id);
          return (
            <li key={playlist.id}>
              <button
                type="button"
                onClick={() => toggle(playlist.id)}
                aria-pressed={member}
                className="flex w-full items-center gap-3 rounded-lg p-2 text-left active:bg-neutral-800"
              >
                {playlist.coverUrl ? (
                  <img src={playlist.coverUrl} alt="" className="h-12 w-12 rounded object-cover" />
                ) : (
                  <span className="flex h-12 w-12 items-center justify-center rounded bg-neutral-800 text-neutral-500">
                    <MusicIcon />
                  </span>
                )}
                <span className="min-w-0 flex-1">
                  <span className="block truncate">{playlist.name}</span>
                  <span className="block text-xs text-neutral-400">{countText(playlist.songCount)}</span>
                </span>
                {member && (
                  <span className="text-green-400" aria-label="In this playlist">
                    <CheckIcon />
                  </span>
                )}
              </button>
            </li>
          );
        })}
      </ul>
    </BottomSheet>
  );
}
