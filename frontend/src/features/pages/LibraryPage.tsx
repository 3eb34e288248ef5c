import { PagePlaceholder } from './PagePlaceholder';

export default function LibraryPage() {
  return <PagePlaceholder title="Library" />;
}
