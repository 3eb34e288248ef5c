import type { PlaylistCard, PlaylistDetail } from '../types';
import { apiFetch, seg, sendJson } from './client';

export async function fetchPlaylists(): Promise<PlaylistCard[]> {
  const reply = await apiFetch<{ playlists: PlaylistCard[] }>('/api/playlists', undefined, 'Failed to fetch playlists');
  return reply.playlists;
}

export async function fetchPlaylist(id: string, includeLufs = false, offset = 0): Promise<PlaylistDetail> {
  const params = new URLSearchParams();
  if (includeLufs) params.set('includeLufs', 'true');
  if (offset > 0) params.set('offset', String(offset));
  const query = params.toString() ? `?${params}` : '';
  return apiFetch(`/api/playlists/${seg(id)}${query}`, undefined, 'Failed to fetch playlist');
}

export function postNewPlaylist(name: string, songIds?: string[]): Promise<PlaylistCard> {
  const body: Record<string, unknown> = { name, description: '' };
  if (songIds && songIds.length > 0) body.songIds = songIds;
  return sendJson('POST', '/api/playlists', body, 'Failed to create playlist');
}

export async function deletePlaylistById(id: string): Promise<void> {
  await apiFetch(`/api/playlists/${seg(id)}`, { method: 'DELETE' }, 'Failed to delete playlist');
}

export async function postPlaylistCopy(id: string): Promise<{ id: string }> {
  return apiFetch(`/api/playlists/${seg(id)}/copy`, { method: 'POST' }, 'Failed to copy playlist');
}

export async function markPlaylistPlayed(id: string): Promise<void> {
  await apiFetch(`/api/playlists/${seg(id)}/played`, { method: 'POST' }, 'Failed to mark playlist as played');
}

export async function postPlaylistSong(playlistId: string, songId: string): Promise<void> {
  await sendJson('POST', `/api/playlists/${seg(playlistId)}/songs`, { songId }, 'Failed to add song to playlist');
}

export async function postPlaylistSongs<T = unknown>(playlistId: string, songIds: string[]): Promise<T> {
  return sendJson(
    'POST',
    `/api/playlists/${seg(playlistId)}/songs/batch`,
    { songIds },
    'Failed to add songs to playlist',
  );
}

export async function postLikedSong(songId: string): Promise<void> {
  await sendJson('POST', '/api/playlists/liked/songs', { songId }, 'Failed to add song to liked songs');
}

export async function deletePlaylistSong(playlistId: string, songId: string): Promise<void> {
  await apiFetch(
    `/api/playlists/${seg(playlistId)}/songs/${seg(songId)}`,
    { method: 'DELETE' },
    'Failed to remove song from playlist',
  );
}

export async function reorderPlaylist(id: string, newPosition: number): Promise<void> {
  await sendJson('PUT', `/api/playlists/${seg(id)}/reorder`, { newPosition }, 'Failed to reorder playlist');
}
