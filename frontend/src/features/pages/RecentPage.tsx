import { PagePlaceholder } from './PagePlaceholder';

export default function RecentPage() {
  return <PagePlaceholder title="Recently added" />;
}
