import { postInspectorDelete } from '../debugApi';
import { dropPrompt, dropTableStatement } from './inspectorEntries';

// Drops the entry's table after the administrator typed DELETE exactly.
export async function confirmAndDropTable(table: string): Promise<void> {
  if (window.prompt(dropPrompt(table)) !== 'DELETE') return;
  try {
    await postInspectorDelete(dropTableStatement(table));
    window.alert(`Table ${table} deleted successfully.`);
  } catch (error) {
    window.alert(`Failed to delete table ${table}: ${error instanceof Error ? error.message : String(error)}`);
  }
}
