import type { PlaylistCard } from './types';

export interface PlaylistReorder {
  playlists: PlaylistCard[];
  // The insertion index within the unpinned playlists, as the server's reorder route expects.
  newPosition: number;
}

export function isPinned(playlist: PlaylistCard): boolean {
  return playlist.isPinned ?? (playlist.pinnedAt !== undefined && playlist.pinnedAt !== null);
}

// Moves fromId to toId's place among the unpinned playlists: moving down lands
// after the target, moving up before it. Pinned playlists keep the top.
export function computePlaylistReorder(
  playlists: PlaylistCard[],
  fromId: string,
  toId: string,
): PlaylistReorder | null {
  if (fromId === toId) return null;
  const pinned = playlists.filter(isPinned);
  const unpinned = playlists.filter((p) => !isPinned(p));
  const from = unpinned.findIndex((p) => p.id === fromId);
  const to = unpinned.findIndex((p) => p.id === toId);
  if (from < 0 || to < 0 || from === to) return null;
  const reordered = [...unpinned];
  const [moved] = reordered.splice(from, 1);
  const newPosition = Math.min(to, reordered.length);
  reordered.splice(newPosition, 0, moved);
  return { playlists: [...pinned, ...reordered], newPosition };
}
