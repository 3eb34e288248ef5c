import { DatabaseInspector } from '../debug/inspector/DatabaseInspector';

export default function DebugPage() {
  return <DatabaseInspector />;
}
