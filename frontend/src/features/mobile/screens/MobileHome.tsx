import { useNavigate } from 'react-router-dom';
import { useAlbums, useHomeSections, usePlaylists } from '../../../lib/queries';
import { LoadError } from '../../../components/LoadError';
import type { SongItem } from '../../../lib/types';
import { useAuth } from '../../auth/AuthProvider';
import { HomeDesignPicker, useHomeDesign } from '../../home/HomeDesignPicker';
import { findSection, greeting, type HomeReply, type HomeSection } from '../../home/homeRules';
import type { MobileOperations } from '../mobileOperations';
import { SwipeableSongButton } from '../SwipeableSongButton';
import { CoverCard, MobileRow } from './MobileRow';
import { hasHomeContent, phoneAlbumLimit, phoneGridSongs, pickPhoneHero } from './phoneHomeRules';
import { SongRowContent, useSongSheet } from './songRows';
import { SongCover } from '../SheetPanel';

const quickPicksPerColumn = 4;

function columnsOf<T>(items: T[], size: number): T[][] {
  const columns: T[][] = [];
  for (let i = 0; i < items.length; i += size) columns.push(items.slice(i, i + size));
  return columns;
}

function QuickPicks({ section, onPlay, onAdd, onHold }: { section: HomeSection; onPlay: (song: SongItem) => void; onAdd: (song: SongItem) => void; onHold: (song: SongItem) => void }) {
  if (section.items.length === 0) return null;
  return (
    <MobileRow title={section.title}>
      {columnsOf(section.items, quickPicksPerColumn).map((column, index) => (
        <div key={index} className="w-[85%] shrink-0">
          {column.map((song) => (
            <SwipeableSongButton key={song.id} onClick={() => onPlay(song)} onSwipeAdd={() => onAdd(song)} onLongPress={() => onHold(song)}>
              <SongRowContent song={song} />
            </SwipeableSongButton>
          ))}
        </div>
      ))}
    </MobileRow>
  );
}

function SongCardRow({ section, onPlay, size }: { section: HomeSection; onPlay: (song: SongItem) => void; size?: string }) {
  if (section.items.length === 0) return null;
  return (
    <MobileRow title={section.title}>
      {section.items.map((song) => (
        <CoverCard key={song.id} cover={song.coverUrl} title={song.title || 'Unknown Title'} subtitle={song.artist || 'Unknown Artist'} onClick={() => onPlay(song)} size={size} />
      ))}
    </MobileRow>
  );
}

export default function MobileHome({ ops }: { ops: MobileOperations }) {
  const { user } = useAuth();
  const navigate = useNavigate();
  const home = useHomeSections<HomeReply>();
  const albums = useAlbums();
  const playlists = usePlaylists();
  const { design, setDesign } = useHomeDesign('classic');
  const songSheet = useSongSheet({ onAddToQueue: ops.addToQueue });

  if (home.isLoading || albums.isLoading || playlists.isLoading) {
    return <div className="p-6 text-center text-sm text-neutral-400">Loading...</div>;
  }
  const failure = home.isError ? home.error : albums.isError ? albums.error : playlists.isError ? playlists.error : null;
  const reply = home.isError ? undefined : home.data;
  const albumList = albums.isError ? [] : (albums.data ?? []);
  const playlistList = playlists.isError ? [] : (playlists.data ?? []);
  const forYou = reply?.forYouPlaylists ?? [];
  const currentId = ops.currentSong?.id;
  const playAlone = (song: SongItem) => {
    ops.initPlayback();
    ops.playSong(song, [song]);
  };
  const hero = design === 'hero' ? pickPhoneHero(reply, currentId) : null;
  const grid = design === 'classic' ? phoneGridSongs(reply, currentId) : [];
  const openPlaylist = (id: string) => navigate(`/playlist/${encodeURIComponent(id)}`);

  return (
    <div className="pb-4">
      <header className="flex items-start justify-between gap-3 px-4 pb-4 pt-2">
        <div className="min-w-0">
          <h1 className="text-2xl font-bold">
            {greeting(new Date().getHours())}
            {user ? `, ${user.username}` : ''}
          </h1>
          <p className="text-sm text-neutral-400">Your music, queued up.</p>
        </div>
        {user?.isAdmin && <HomeDesignPicker value={design} onChange={(value) => setDesign(value)} />}
      </header>
      {failure !== null && <LoadError error={failure} className="px-4 pb-4" />}
      {failure !== null && !hasHomeContent(reply, albumList.length, playlistList.length) ? null : !hasHomeContent(reply, albumList.length, playlistList.length) ? (
        <div className="px-6 py-16 text-center">
          <p className="text-lg text-neutral-300">No music yet</p>
          <p className="text-sm text-neutral-500">
            {user?.isAdmin ? 'Go to Admin to scan your music library' : 'Ask an admin to add music to the library'}
          </p>
        </div>
      ) : (
        <>
          {hero && (
            <button type="button" onClick={() => playAlone(hero.song)} className="mx-4 mb-6 flex w-[calc(100%-2rem)] items-center gap-4 rounded-xl bg-gradient-to-br from-green-900 to-neutral-900 p-4 text-left">
              <SongCover url={hero.song.coverUrl} size="h-28 w-28" />
              <span className="min-w-0">
                <span className="block text-xs font-semibold uppercase tracking-wide text-green-400">{hero.label}</span>
                <span className="block truncate text-lg font-bold">{hero.song.title || 'Unknown Title'}</span>
                <span className="block truncate text-sm text-neutral-300">{hero.song.artist || 'Unknown Artist'}</span>
              </span>
            </button>
          )}
          {grid.length > 0 && (
            <div className="mb-6 grid grid-cols-2 gap-2 px-4">
              {grid.map((song) => (
                <button key={song.id} type="button" onClick={() => playAlone(song)} className="flex items-center gap-2 overflow-hidden rounded-md bg-neutral-800/80 pr-2 text-left">
                  <SongCover url={song.coverUrl} />
                  <span className="truncate text-xs font-semibold">{song.title || 'Unknown Title'}</span>
                </button>
              ))}
            </div>
          )}
          <SongCardRow section={findSection(reply, 'last_played')} onPlay={playAlone} />
          {forYou.length > 0 && (
            <MobileRow title="For You">
              {forYou.map((playlist) => (
                <CoverCard key={playlist.id} cover={playlist.coverUrl} title={playlist.name} subtitle={`${playlist.songCount} songs`} onClick={() => openPlaylist(playlist.id)} size="w-36" />
              ))}
            </MobileRow>
          )}
          <SongCardRow section={findSection(reply, 'recommendations')} onPlay={playAlone} size="w-28" />
          <QuickPicks section={findSection(reply, 'quick_picks')} onPlay={playAlone} onAdd={ops.addToQueue} onHold={songSheet.open} />
          {playlistList.length > 0 && (
            <MobileRow title="Your Playlists">
              {playlistList.map((playlist) => (
                <CoverCard key={playlist.id} cover={playlist.coverUrl} title={playlist.name} subtitle={`${playlist.songCount} songs`} onClick={() => openPlaylist(playlist.id)} />
              ))}
            </MobileRow>
          )}
          {albumList.length > 0 && (
            <MobileRow title="Albums">
              {albumList.slice(0, phoneAlbumLimit).map((album, index) => (
                <CoverCard
                  key={album.id ?? `${album.album}-${index}`}
                  cover={album.coverUrl}
                  title={album.album || 'Unknown Album'}
                  subtitle={album.artist || 'Unknown Artist'}
                  onClick={() => album.id && navigate(`/album/${encodeURIComponent(album.id)}`)}
                />
              ))}
            </MobileRow>
          )}
        </>
      )}
      {songSheet.sheet}
    </div>
  );
}
