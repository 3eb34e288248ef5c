import { PagePlaceholder } from './PagePlaceholder';

export default function DebugPage() {
  return <PagePlaceholder title="Database Inspector" />;
}
