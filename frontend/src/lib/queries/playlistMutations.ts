import { useMutation, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useRef } from 'react';
import {
  deletePlaylistById,
  deletePlaylistSong,
  postNewPlaylist,
  postPlaylistSong,
  reorderPlaylist,
} from '../api';
import { isNotFound } from '../api/client';
import { computePlaylistReorder } from '../playlistReorder';
import type { LibraryCollections, PlaylistCard, PlaylistDetail, SongItem } from '../types';
import { invalidateAfter } from './invalidation';
import { libraryCollectionsKey, queryKeys } from './queryKeys';

function invalidateSongMembership(client: QueryClient, playlistId: string, songId: string) {
  return invalidateAfter(client, { kind: 'playlistSongsChanged', playlistId, songIds: [songId] });
}

function shiftSongCount(client: QueryClient, playlistId: string, delta: number) {
  const shift = (count: number) => Math.max(0, count + delta);
  client.setQueryData<PlaylistDetail>(queryKeys.playlist(playlistId), (old) =>
    old ? { ...old, songCount: shift(old.songCount ?? 0) } : old,
  );
  client.setQueryData<PlaylistCard[]>(queryKeys.playlists, (old) =>
    old?.map((p) => (p.id === playlistId ? { ...p, songCount: shift(p.songCount ?? 0) } : p)),
  );
}

export function useCreatePlaylist() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (name: string) => postNewPlaylist(name),
    onSuccess: (created) => {
      client.setQueryData<PlaylistCard[]>(queryKeys.playlists, (old) => (old ? [created, ...old] : [created]));
      void invalidateAfter(client, { kind: 'playlistCreated' });
    },
  });
}

export interface ReorderInput {
  fromId: string;
  toId: string;
  newPosition?: number;
  snapshot?: PlaylistCard[];
  nextPlaylists?: PlaylistCard[];
}

export function useReorderPlaylists() {
  const client = useQueryClient();
  // The position each call sends, worked out from the list as it was before
  // the optimistic update (null: nothing to send).
  const planned = useRef(new WeakMap<ReorderInput, number | null>()).current;
  return useMutation({
    mutationFn: async (input: ReorderInput) => {
      const position = input.newPosition ?? planned.get(input) ?? null;
      if (position !== null) await reorderPlaylist(input.fromId, position);
    },
    onMutate: async (input: ReorderInput) => {
      await client.cancelQueries({ queryKey: queryKeys.playlists });
      const previous = client.getQueryData<PlaylistCard[]>(queryKeys.playlists);
      const computed = computePlaylistReorder(input.snapshot ?? previous ?? [], input.fromId, input.toId);
      planned.set(input, computed?.newPosition ?? null);
      const next = input.nextPlaylists ?? computed?.playlists;
      if (next) {
        client.setQueryData<PlaylistCard[]>(queryKeys.playlists, next);
        client.setQueryData<LibraryCollections>(libraryCollectionsKey, (old) =>
          old ? { ...old, playlists: next } : old,
        );
      }
      return { previous };
    },
    onError: (_error, _input, context) => {
      if (context?.previous) client.setQueryData(queryKeys.playlists, context.previous);
    },
    onSettled: () => invalidateAfter(client, { kind: 'playlistsReordered' }),
  });
}

export interface PlaylistSongInput {
  playlistId: string;
  songId: string;
}

export function useAddSongToPlaylist() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ playlistId, songId }: PlaylistSongInput) => postPlaylistSong(playlistId, songId),
    onMutate: async ({ playlistId }: PlaylistSongInput) => {
      await client.cancelQueries({ queryKey: queryKeys.playlistTracks(playlistId) });
      await client.cancelQueries({ queryKey: queryKeys.playlist(playlistId) });
      const tracks = client.getQueryData<SongItem[]>(queryKeys.playlistTracks(playlistId));
      const playlist = client.getQueryData<PlaylistDetail>(queryKeys.playlist(playlistId));
      shiftSongCount(client, playlistId, 1);
      return { tracks, playlist };
    },
    onError: (_error, { playlistId }, context) => {
      client.setQueryData(queryKeys.playlistTracks(playlistId), context?.tracks);
      client.setQueryData(queryKeys.playlist(playlistId), context?.playlist);
    },
    onSettled: (_data, _error, { playlistId, songId }) => invalidateSongMembership(client, playlistId, songId),
  });
}

export function useRemoveSongFromPlaylist() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ playlistId, songId }: PlaylistSongInput) => deletePlaylistSong(playlistId, songId),
    onMutate: async ({ playlistId, songId }: PlaylistSongInput) => {
      await client.cancelQueries({ queryKey: queryKeys.playlistTracks(playlistId) });
      await client.cancelQueries({ queryKey: queryKeys.playlist(playlistId) });
      const tracks = client.getQueryData<SongItem[]>(queryKeys.playlistTracks(playlistId));
      client.setQueryData<SongItem[]>(queryKeys.playlistTracks(playlistId), (old) =>
        old?.filter((song) => song.id !== songId),
      );
      shiftSongCount(client, playlistId, -1);
      return { tracks };
    },
    onError: (_error, { playlistId }, context) => {
      client.setQueryData(queryKeys.playlistTracks(playlistId), context?.tracks);
    },
    onSettled: (_data, _error, { playlistId, songId }) => invalidateSongMembership(client, playlistId, songId),
  });
}

export function useDeletePlaylist() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => deletePlaylistById(id),
    onMutate: async (id: string) => {
      await client.cancelQueries({ queryKey: queryKeys.playlists });
      const previous = client.getQueryData<PlaylistCard[]>(queryKeys.playlists);
      client.setQueryData<PlaylistCard[]>(queryKeys.playlists, (old) => old?.filter((p) => p.id !== id));
      return { previous };
    },
    // A playlist the server no longer has stays out of the list.
    onError: (error, _id, context) => {
      if (context?.previous && !isNotFound(error)) client.setQueryData(queryKeys.playlists, context.previous);
    },
    onSettled: (_data, _error, id) => invalidateAfter(client, { kind: 'playlistDeleted', playlistId: id }),
  });
}
