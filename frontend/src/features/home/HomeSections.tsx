import type { MouseEvent } from 'react';
import { Link, useNavigate } from 'react-router-dom';
import { useContextMenu } from '../../components/contextMenu';
import { AlbumIcon, PlayIcon } from '../../components/icons';
import type { AlbumCard, SongItem } from '../../lib/types';
import { AlbumTile, SectionRow } from '../catalogue/SectionRow';
import { SongCard } from '../catalogue/SongCard';
import { useAlbumMenu } from '../menus/useAlbumMenu';
import { useSongMenu } from '../menus/useSongMenu';
import { usePlaybackEngine } from '../player/PlaybackEngineProvider';
import {
  buildAlbumColumns,
  buildRowColumns,
  heroLabel,
  type HomePlaylist,
  type HomeSection,
} from './homeRules';

type PlaySong = (song: SongItem) => void;

function Cover({ url, size }: { url?: string; size: string }) {
  return url ? (
    <img src={url} alt="" className={`${size} shrink-0 rounded object-cover`} />
  ) : (
    <span className={`${size} flex shrink-0 items-center justify-center rounded bg-neutral-800 text-neutral-500`}>♪</span>
  );
}

export function HomeTopGrid({ songs, onPlay }: { songs: SongItem[]; onPlay: PlaySong }) {
  const { initPlayback } = usePlaybackEngine();
  if (songs.length === 0) return null;
  return (
    <div data-testid="home-top-grid" className="mb-8 grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
      {songs.map((song) => (
        <button
          key={song.id}
          type="button"
          onClick={() => {
            initPlayback();
            onPlay(song);
          }}
          className="group flex items-center gap-3 overflow-hidden rounded bg-neutral-800/60 pr-3 text-left hover:bg-neutral-700/60"
        >
          <Cover url={song.coverUrl} size="h-16 w-16" />
          <span className="min-w-0 flex-1 truncate text-sm font-semibold">{song.title}</span>
          <span className="rounded-full bg-green-500 p-2 text-black opacity-0 group-hover:opacity-100">
            <PlayIcon className="h-4 w-4" />
          </span>
        </button>
      ))}
    </div>
  );
}

export function HomeHero({ song, section, onPlay }: { song: SongItem; section: HomeSection; onPlay: PlaySong }) {
  const { initPlayback } = usePlaybackEngine();
  return (
    <div data-testid="home-hero" className="mb-8 flex items-center gap-6 rounded-lg bg-gradient-to-r from-green-900/60 to-neutral-900 p-6">
      <Cover url={song.coverUrl} size="h-40 w-40" />
      <div className="min-w-0">
        <p className="text-xs uppercase text-green-300">{heroLabel(section.id)}</p>
        <h2 className="truncate text-3xl font-bold">{song.title}</h2>
        <p className="truncate text-sm text-neutral-300">
          {song.artist}
          {song.album ? ` • ${song.album}` : ''}
        </p>
        <button
          type="button"
          onClick={() => {
            initPlayback();
            onPlay(song);
          }}
          className="mt-4 rounded-full bg-green-500 px-6 py-2 font-semibold text-black hover:bg-green-400"
        >
          Play
        </button>
        <p className="mt-2 text-xs text-neutral-400">From: {section.title}</p>
      </div>
    </div>
  );
}

function CompactSongRow({ song, onPlay, onContextMenu }: { song: SongItem; onPlay: PlaySong; onContextMenu: (event: MouseEvent) => void }) {
  const { initPlayback } = usePlaybackEngine();
  return (
    <button
      type="button"
      onContextMenu={onContextMenu}
      onClick={() => {
        initPlayback();
        onPlay(song);
      }}
      className="flex w-64 items-center gap-2 rounded p-1 text-left hover:bg-neutral-800/60"
    >
      <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded bg-neutral-800 text-neutral-500">♪</span>
      <span className="min-w-0">
        <span className="block truncate text-sm">{song.title || 'Unknown Title'}</span>
        <span className="block truncate text-xs text-neutral-400">{song.artist || 'Unknown Artist'}</span>
      </span>
    </button>
  );
}

export function HomeSongRow({ section, onPlay }: { section: HomeSection; onPlay: PlaySong }) {
  const menu = useContextMenu();
  const songMenu = useSongMenu();
  const columns = buildRowColumns(section.items);
  if (columns.length === 0) return null;
  const open = (song: SongItem) => (event: MouseEvent) => menu.open(songMenu(song), event);
  return (
    <>
      <SectionRow title={section.title}>
        {columns.map((column, index) =>
          column.kind === 'card' ? (
            <SongCard key={`c${index}`} song={column.song} onPlay={onPlay} onContextMenu={open(column.song)} />
          ) : (
            <div key={`s${index}`} className="flex shrink-0 flex-col gap-1">
              {column.songs.map((song) => (
                <CompactSongRow key={song.id} song={song} onPlay={onPlay} onContextMenu={open(song)} />
              ))}
            </div>
          ),
        )}
      </SectionRow>
      {menu.portal}
    </>
  );
}

export function ForYouGrid({ playlists }: { playlists: HomePlaylist[] }) {
  const navigate = useNavigate();
  if (playlists.length === 0) return null;
  return (
    <section className="mb-8">
      <h2 className="mb-3 text-xl font-bold">For You</h2>
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
        {playlists.map((playlist) => (
          <button
            key={playlist.id}
            type="button"
            onClick={() => navigate(`/playlist/${encodeURIComponent(playlist.id)}`)}
            className="flex items-center gap-3 rounded bg-neutral-800/60 p-2 text-left hover:bg-neutral-700/60"
          >
            <Cover url={playlist.coverUrl} size="h-14 w-14" />
            <span className="min-w-0">
              <span className="block truncate text-sm font-semibold">{playlist.name}</span>
              <span className="block truncate text-xs text-neutral-400">
                {playlist.songCount} songs
                {playlist.description ? ` - ${playlist.description}` : ''}
              </span>
            </span>
          </button>
        ))}
      </div>
    </section>
  );
}

export function QuickPicksGrid({ section, onPlay }: { section: HomeSection; onPlay: PlaySong }) {
  const { initPlayback } = usePlaybackEngine();
  const menu = useContextMenu();
  const songMenu = useSongMenu();
  if (section.items.length === 0) return null;
  return (
    <section className="mb-8">
      <h2 className="mb-3 text-xl font-bold">{section.title}</h2>
      <div className="grid grid-cols-2 gap-3 md:grid-cols-3 lg:grid-cols-4">
        {section.items.map((song) => (
          <button
            key={song.id}
            type="button"
            onContextMenu={(event) => menu.open(songMenu(song), event)}
            onClick={() => {
              initPlayback();
              onPlay(song);
            }}
            className="group flex items-center gap-3 rounded p-2 text-left hover:bg-neutral-800/60"
          >
            <span className="relative">
              <Cover url={song.coverUrl} size="h-16 w-16" />
              <span className="absolute inset-0 hidden items-center justify-center bg-black/40 group-hover:flex">
                <PlayIcon className="h-5 w-5" />
              </span>
            </span>
            <span className="min-w-0">
              <span className="block truncate text-sm">{song.title}</span>
              <span className="block truncate text-xs text-neutral-400">{song.artist}</span>
            </span>
          </button>
        ))}
      </div>
      {menu.portal}
    </section>
  );
}

function CompactAlbumRow({ album, onPlay, onContextMenu }: { album: AlbumCard; onPlay: (album: AlbumCard) => void; onContextMenu: (event: MouseEvent) => void }) {
  return (
    <div onContextMenu={onContextMenu} className="group flex w-64 items-center gap-2 rounded p-1 hover:bg-neutral-800/60">
      <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded bg-neutral-800 text-neutral-500">
        <AlbumIcon className="h-5 w-5" />
      </span>
      <Link to={`/album/${encodeURIComponent(album.id ?? '')}`} className="min-w-0 flex-1">
        <span className="block truncate text-sm">{album.album || 'Unknown'}</span>
        <span className="block truncate text-xs text-neutral-400">{album.artist}</span>
      </Link>
      <button
        type="button"
        aria-label={`Play ${album.album || 'Unknown'}`}
        onClick={() => onPlay(album)}
        className="rounded-full bg-green-500 p-1.5 text-black opacity-0 group-hover:opacity-100 focus:opacity-100"
      >
        <PlayIcon className="h-3 w-3" />
      </button>
    </div>
  );
}

export function HomeAlbumsRow({ albums, onPlayAlbum }: { albums: AlbumCard[]; onPlayAlbum: (album: AlbumCard) => void }) {
  const menu = useContextMenu();
  const albumMenu = useAlbumMenu();
  if (albums.length === 0) return null;
  const open = (album: AlbumCard) => (event: MouseEvent) => menu.open(albumMenu(album), event);
  return (
    <>
      <SectionRow title="Albums">
        {buildAlbumColumns(albums).map((column, index) =>
          column.kind === 'tile' ? (
            <AlbumTile key={`t${index}`} album={column.album} onPlay={onPlayAlbum} onContextMenu={open(column.album)} />
          ) : (
            <div key={`s${index}`} className="flex shrink-0 flex-col gap-1">
              {column.albums.map((album, at) => (
                <CompactAlbumRow key={album.id ?? at} album={album} onPlay={onPlayAlbum} onContextMenu={open(album)} />
              ))}
            </div>
          ),
        )}
      </SectionRow>
      {menu.portal}
    </>
  );
}
