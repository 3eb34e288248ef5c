import { useQueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { EditSongDialog, type SongMetadataChanges } from '../../components/EditSongDialog';
import { updateSongMetadata } from '../../lib/api';
import { invalidateAfter } from '../../lib/queries/invalidation';
import type { SongItem } from '../../lib/types';
import { errorStatus } from './consoleRules';
import { ReplaceAudioDialog } from './ReplaceAudioDialog';

export interface ReplaceTarget {
  id: string;
  title: string;
}

// The edit-metadata and replace-audio dialogs of a console tab, with the
// metadata save: Song Tools and the flag reports open the same pair.
export function useSongRepairDialogs(setStatus: (text: string) => void) {
  const [editing, setEditing] = useState<SongItem | null>(null);
  const [replacing, setReplacing] = useState<ReplaceTarget | null>(null);
  const client = useQueryClient();

  const saveMetadata = async (song: SongItem, changes: SongMetadataChanges) => {
    try {
      await updateSongMetadata(song.id, { ...changes });
      setStatus('Song metadata updated.');
      setEditing(null);
      void invalidateAfter(client, { kind: 'songMetadataChanged' });
    } catch (error) {
      setStatus(errorStatus(error));
    }
  };

  const dialogs: ReactNode = (
    <>
      {editing && (
        <EditSongDialog song={editing} onClose={() => setEditing(null)} onSave={(changes) => void saveMetadata(editing, changes)} />
      )}
      {replacing && (
        <ReplaceAudioDialog
          songId={replacing.id}
          songTitle={replacing.title}
          onClose={() => setReplacing(null)}
          setStatus={setStatus}
          onReplaced={() => void invalidateAfter(client, { kind: 'songAudioReplaced' })}
        />
      )}
    </>
  );

  return { edit: setEditing, replace: setReplacing, dialogs };
}
