import type { AlbumCard, LibraryCollections, SongItem } from '../types';
import { apiFetch, seg, sendJson } from './client';

export interface SongsPage {
  songs: SongItem[];
  total: number;
  offset: number;
  limit: number;
}

export function fetchSongs(limit = 50, offset = 0): Promise<SongsPage> {
  return apiFetch(`/api/songs?limit=${limit}&offset=${offset}`, undefined, 'Failed to fetch songs');
}

// The newest songs first.
export function fetchRecentlyAddedSongs(limit: number): Promise<SongsPage> {
  return apiFetch(`/api/songs?sort=added&limit=${limit}`, undefined, 'Failed to fetch songs');
}

export async function fetchSongCount(): Promise<number> {
  const reply = await apiFetch<{ count: number }>('/api/songs/count', undefined, 'Failed to fetch song count');
  return reply.count;
}

// How many of the latest ids the server is told to leave out.
export const autoplayExcludeLimit = 20;

export interface AutoplayOptions {
  count?: number;
  exclude?: string[];
  artist?: string;
}

export async function fetchAutoplaySongs({ count, exclude, artist }: AutoplayOptions = {}): Promise<SongItem[]> {
  const params = new URLSearchParams();
  if (count !== undefined) params.set('count', String(count));
  if (exclude && exclude.length > 0) params.set('exclude', exclude.slice(-autoplayExcludeLimit).join(','));
  if (artist) params.set('artist', artist);
  const query = params.toString();
  const reply = await apiFetch<{ songs?: SongItem[] }>(
    query ? `/api/autoplay?${query}` : '/api/autoplay',
    undefined,
    'Failed to fetch autoplay songs',
  );
  return reply.songs ?? [];
}

export async function fetchSongPlaylistIds(songId: string): Promise<string[]> {
  const reply = await apiFetch<{ playlistIds?: string[] | null }>(
    `/api/songs/${seg(songId)}/playlists`,
    undefined,
    'Failed to fetch playlist IDs for song',
  );
  return reply.playlistIds ?? [];
}

export interface SearchReply {
  songs: SongItem[];
  albums: AlbumCard[];
}

export function fetchSearchResults(q: string): Promise<SearchReply> {
  return apiFetch(`/api/search?q=${encodeURIComponent(q)}`, undefined, 'Failed to search');
}

export function fetchSearchHistory(): Promise<{ queries: unknown[]; songs: SongItem[] }> {
  return apiFetch('/api/search/history', undefined, 'Failed to fetch search history');
}

export async function recordSearchQuery(query: string): Promise<void> {
  await sendJson('POST', '/api/search/history', { query }, 'Failed to record search query');
}

export async function recordSearchSong(songId: string): Promise<void> {
  await sendJson('POST', '/api/search/history/song', { songId }, 'Failed to record search song interaction');
}

export async function fetchAlbums(): Promise<AlbumCard[]> {
  const reply = await apiFetch<{ albums: AlbumCard[] }>('/api/albums', undefined, 'Failed to fetch albums');
  return reply.albums;
}

export async function fetchAlbum<T = unknown>(id: string): Promise<T> {
  return apiFetch(`/api/albums/${seg(id)}`, undefined, 'Failed to fetch album songs');
}

export async function fetchArtist<T = unknown>(idOrName: string): Promise<T> {
  return apiFetch(`/api/artists/${seg(idOrName)}`, undefined, 'Failed to fetch artist');
}

export async function fetchAlbumLibraryStatus(id: string): Promise<boolean> {
  const reply = await apiFetch<{ inLibrary: boolean }>(
    `/api/albums/${seg(id)}/library`,
    undefined,
    'Failed to check album library status',
  );
  return reply.inLibrary;
}

export async function addAlbumToLibrary(id: string): Promise<void> {
  await apiFetch(`/api/albums/${seg(id)}/library`, { method: 'POST' }, 'Failed to add album to library');
}

export async function removeAlbumFromLibrary(id: string): Promise<void> {
  await apiFetch(`/api/albums/${seg(id)}/library`, { method: 'DELETE' }, 'Failed to remove album from library');
}

export function fetchLibraryCollections(): Promise<LibraryCollections> {
  return apiFetch('/api/library/collections', undefined, 'Failed to fetch library collections');
}

export async function flagSong(songId: string, flagType: string, reason?: string): Promise<{ flagId: string }> {
  return sendJson(
    'POST',
    `/api/songs/${seg(songId)}/flag`,
    { flagType, reason: reason ?? '' },
    'Failed to flag song',
  );
}
