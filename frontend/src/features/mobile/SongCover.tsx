import clsx from 'clsx';
import type { SongItem } from '../../lib/types';

export function SongCover({ song, className }: { song: SongItem; className: string }) {
  if (song.coverUrl) return <img src={song.coverUrl} alt="" className={clsx('object-cover', className)} />;
  return (
    <span className={clsx('flex items-center justify-center bg-neutral-800 text-neutral-400', className)} aria-hidden="true">
      ♪
    </span>
  );
}
