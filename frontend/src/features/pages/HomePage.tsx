import { fetchAlbum } from '../../lib/api';
import { useAlbums, useHomeSections } from '../../lib/queries';
import { LoadError } from '../../components/LoadError';
import type { AlbumCard, SongItem } from '../../lib/types';
import { useAuth } from '../auth/AuthProvider';
import type { PagePlaybackProps } from '../catalogue/pagePlayback';
import { HomeDesignPicker, useHomeDesign } from '../home/HomeDesignPicker';
import { albumPlayList, findSection, greeting, pickHeroSong, topGridSongs, type HomeReply } from '../home/homeRules';
import { ForYouGrid, HomeAlbumsRow, HomeHero, HomeSongRow, HomeTopGrid, QuickPicksGrid } from '../home/HomeSections';

export default function HomePage({ onPlay, currentSong }: PagePlaybackProps) {
  const { user } = useAuth();
  const sections = useHomeSections<HomeReply>();
  const albums = useAlbums();
  const { design, setDesign } = useHomeDesign('classic');

  if (sections.isLoading || albums.isLoading) {
    return <div className="flex h-full items-center justify-center text-neutral-400">Loading your music...</div>;
  }
  const failure = sections.isError ? sections.error : albums.isError ? albums.error : null;
  const reply = sections.isError ? undefined : sections.data;
  const albumList: AlbumCard[] = albums.isError ? [] : (albums.data ?? []);
  const forYou = reply?.forYouPlaylists ?? [];
  const hasContent = (reply?.sections ?? []).some((section) => (section.items ?? []).length > 0) || forYou.length > 0 || albumList.length > 0;
  const playAlone = (song: SongItem) => onPlay(song, [song]);
  const playAlbum = async (album: AlbumCard) => {
    try {
      const list = albumPlayList((await fetchAlbum<{ songs?: SongItem[] }>(album.id ?? '')).songs ?? []);
      if (list.length > 0) onPlay(list[0], list);
    } catch (error) {
      console.error('Failed to fetch album songs:', error);
    }
  };
  const hero = design === 'hero' ? pickHeroSong(reply, currentSong?.id) : null;

  return (
    <section className="p-8">
      <header className="mb-8 flex items-start justify-between gap-4">
        <div>
          <h1 className="text-3xl font-bold">
            {greeting(new Date().getHours())}
            {user ? `, ${user.username}` : ''}
          </h1>
          <p className="text-sm text-neutral-400">Pick up where you left off.</p>
        </div>
        {user?.isAdmin && <HomeDesignPicker value={design} onChange={(value) => setDesign(value)} className="hidden md:flex" />}
      </header>
      {failure !== null && <LoadError error={failure} className="mb-6" />}
      {!hasContent ? (
        failure !== null ? null : (
        <div className="py-16 text-center">
          <p className="text-lg text-neutral-300">No music yet</p>
          <p className="text-sm text-neutral-500">
            {user?.isAdmin ? 'Go to Admin to scan your music library' : 'Ask an admin to add music to the library'}
          </p>
        </div>
        )
      ) : (
        <>
          {design === 'classic' && <HomeTopGrid songs={topGridSongs(reply, currentSong?.id)} onPlay={playAlone} />}
          {hero && <HomeHero song={hero.song} section={hero.section} onPlay={playAlone} />}
          <HomeSongRow section={findSection(reply, 'last_played')} onPlay={playAlone} />
          <ForYouGrid playlists={forYou} />
          <HomeSongRow section={findSection(reply, 'recommendations')} onPlay={playAlone} />
          {design !== 'minimal' && (
            <>
              <QuickPicksGrid section={findSection(reply, 'quick_picks')} onPlay={playAlone} />
              <HomeAlbumsRow albums={albumList} onPlayAlbum={(album) => void playAlbum(album)} />
            </>
          )}
        </>
      )}
    </section>
  );
}
