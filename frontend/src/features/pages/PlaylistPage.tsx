import { useParams } from 'react-router-dom';
import { usePlaylist } from '../../lib/queries';
import { PagePlaceholder } from './PagePlaceholder';

export default function PlaylistPage() {
  const { id } = useParams();
  const playlist = usePlaylist(id);
  return (
    <PagePlaceholder title={playlist.data?.name ?? 'Playlist'}>
      {playlist.error instanceof Error && <p className="mt-4 text-sm text-red-400">{playlist.error.message}</p>}
    </PagePlaceholder>
  );
}
