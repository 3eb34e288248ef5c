import { PagePlaceholder } from './PagePlaceholder';

export default function ArtistPage() {
  return <PagePlaceholder title="Artist" />;
}
