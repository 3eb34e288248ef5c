import { PagePlaceholder } from './PagePlaceholder';

export default function SearchPage() {
  return <PagePlaceholder title="Search" />;
}
