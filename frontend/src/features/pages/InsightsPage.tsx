import { PagePlaceholder } from './PagePlaceholder';

export default function InsightsPage() {
  return <PagePlaceholder title="Insights" />;
}
