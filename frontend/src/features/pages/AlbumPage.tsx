import { PagePlaceholder } from './PagePlaceholder';

export default function AlbumPage() {
  return <PagePlaceholder title="Album" />;
}
