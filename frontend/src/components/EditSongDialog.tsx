import { useEffect, useState } from 'react';
import { useDialogLayer } from './layers';
import {
  searchLibrary,
  type LibrarySearchAlbum,
  type LibrarySearchArtist,
  type LibrarySearchReply,
} from '../lib/api';
import type { SongItem } from '../lib/types';

// Suggestions are asked for this long after the last keystroke, from this many characters on.
export const suggestionDelayMs = 200;
export const suggestionMinLength = 2;

export interface SongMetadataChanges {
  title: string;
  albumId?: string;
  albumName?: string;
  artistId?: string;
  artistName?: string;
}

interface ChosenArtist {
  id: string;
  name: string;
}

interface ChosenAlbum {
  id: string;
  name: string;
  artist?: string;
  artistId?: string;
}

function useSuggestions<T>(text: string, pick: (reply: LibrarySearchReply) => T[] | undefined) {
  const [found, setFound] = useState<T[]>([]);
  useEffect(() => {
    const query = text.trim();
    if (query.length < suggestionMinLength) {
      setFound([]);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      searchLibrary(query)
        .then((reply) => current && setFound(pick(reply) ?? []))
        .catch(() => current && setFound([]));
    }, suggestionDelayMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [text, pick]);
  return [found, setFound] as const;
}

const pickArtists = (reply: LibrarySearchReply) => reply.artists;
const pickAlbums = (reply: LibrarySearchReply) => reply.albums;

const fieldClass = 'w-full rounded bg-neutral-800 px-3 py-2 text-sm text-white outline-none focus:ring-1 focus:ring-green-500';

export interface EditSongDialogProps {
  song: SongItem;
  onClose: () => void;
  onSave: (changes: SongMetadataChanges) => void;
}

export function EditSongDialog({ song, onClose, onSave }: EditSongDialogProps) {
  const form = useDialogLayer<HTMLFormElement>(onClose);
  const [title, setTitle] = useState(song.title);
  const [artistText, setArtistText] = useState(song.artist);
  const [albumText, setAlbumText] = useState(song.album);
  const songArtistId = song.artistId ?? song.artistUuid;
  const [artist, setArtist] = useState<ChosenArtist | null>(
    songArtistId && song.artist ? { id: songArtistId, name: song.artist } : null,
  );
  const [album, setAlbum] = useState<ChosenAlbum | null>(
    song.albumId ? { id: song.albumId, name: song.album, artist: song.artist, artistId: songArtistId } : null,
  );
  const [artistTyped, setArtistTyped] = useState('');
  const [albumTyped, setAlbumTyped] = useState('');
  const [artists, setArtists] = useSuggestions<LibrarySearchArtist>(artistTyped, pickArtists);
  const [albums, setAlbums] = useSuggestions<LibrarySearchAlbum>(albumTyped, pickAlbums);

  const save = () => {
    const changes: SongMetadataChanges = { title: title.trim() };
    if (album) changes.albumId = album.id;
    else changes.albumName = albumText.trim();
    if (artist) changes.artistId = artist.id;
    else changes.artistName = artistText.trim();
    onSave(changes);
  };

  return (
    <div className="fixed inset-0 z-[70] flex items-center justify-center bg-black/70" onClick={onClose}>
      <form
        ref={form}
        role="dialog"
        aria-label="Edit Song Metadata"
        className="w-full max-w-md space-y-4 rounded-lg bg-neutral-900 p-6 shadow-xl"
        onClick={(event) => event.stopPropagation()}
        onSubmit={(event) => {
          event.preventDefault();
          save();
        }}
      >
        <div>
          <h2 className="text-lg font-semibold">Edit Song Metadata</h2>
          <p className="text-sm text-neutral-400">Update title, artist, or album information.</p>
        </div>
        <label className="block space-y-1 text-sm">
          <span>Track Title *</span>
          <input required className={fieldClass} value={title} onChange={(event) => setTitle(event.target.value)} />
        </label>
        <label className="block space-y-1 text-sm">
          <span>Artist</span>
          <input
            className={fieldClass}
            value={artistText}
            onChange={(event) => {
              setArtistText(event.target.value);
              setArtistTyped(event.target.value);
              setArtist(null);
            }}
          />
        </label>
        {artists.length > 0 && (
          <div className="rounded bg-neutral-800 p-2 text-sm">
            <div className="mb-1 text-xs uppercase text-neutral-500">Artists</div>
            {artists.map((found) => (
              <button
                key={found.id}
                type="button"
                className="block w-full rounded px-2 py-1 text-left hover:bg-neutral-700"
                onClick={() => {
                  setArtist({ id: found.id, name: found.name });
                  setArtistText(found.name);
                  setArtists([]);
                }}
              >
                {found.name}
              </button>
            ))}
          </div>
        )}
        <label className="block space-y-1 text-sm">
          <span>Album</span>
          <input
            className={fieldClass}
            value={albumText}
            onChange={(event) => {
              setAlbumText(event.target.value);
              setAlbumTyped(event.target.value);
              setAlbum(null);
            }}
          />
        </label>
        {albums.length > 0 && (
          <div className="rounded bg-neutral-800 p-2 text-sm">
            <div className="mb-1 text-xs uppercase text-neutral-500">Albums</div>
            {albums.map((found) => (
              <button
                key={found.id}
                type="button"
                className="block w-full rounded px-2 py-1 text-left hover:bg-neutral-700"
                onClick={() => {
                  setAlbum({ id: found.id, name: found.name, artist: found.artist, artistId: found.artistId });
                  setAlbumText(found.name);
                  setArtistText(found.artist ?? '');
                  setArtist(found.artistId ? { id: found.artistId, name: found.artist ?? '' } : null);
                  setAlbums([]);
                }}
              >
                {found.name}
                {found.artist && <span className="text-neutral-400"> · {found.artist}</span>}
              </button>
            ))}
          </div>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded px-4 py-2 text-sm text-neutral-300 hover:text-white" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="rounded bg-green-500 px-4 py-2 text-sm font-semibold text-black hover:bg-green-400">
            Save
          </button>
        </div>
      </form>
    </div>
  );
}
