import { ErrorViewer } from '../debug/errors/ErrorViewer';

export default function AdminDebugErrorsPage() {
  return <ErrorViewer />;
}
