import { PagePlaceholder } from './PagePlaceholder';

export default function DebugErrorPage() {
  return <PagePlaceholder title="Client errors" />;
}
