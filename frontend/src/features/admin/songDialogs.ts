import type { SongItem } from '../../lib/types';

// The song object the shared edit dialog starts from.
export function songForEditing(song: {
  id: string;
  title: string;
  artistName: string;
  artistId?: string;
  album: string;
  albumId?: string;
}): SongItem {
  return {
    id: song.id,
    title: song.title,
    artist: song.artistName,
    artistId: song.artistId || undefined,
    album: song.album,
    albumId: song.albumId ?? '',
    duration: 0,
  };
}

// A search hit: the artist marked primary in "artists", else the artist text without an id.
export function searchHitForEditing(song: SongItem): SongItem {
  const primary = song.artists?.find((artist) => artist.isPrimary);
  return songForEditing({
    id: song.id,
    title: song.title,
    artistName: primary ? primary.name : song.artist,
    artistId: primary?.id,
    album: song.album,
    albumId: song.albumId,
  });
}
