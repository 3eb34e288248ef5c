import { useState } from 'react';
import type { PendingFile } from '../../lib/adminTypes';
import { useDeletePendingFile, useReprocessPendingFile } from '../../lib/queries';
import { errorStatus } from './consoleRules';
import { CorrectMetadataDialog } from './CorrectMetadataDialog';
import { Button, Card, repairRowClass, repairRowText } from './widgets';

interface PendingFilesPanelProps {
  files: PendingFile[];
  setStatus: (text: string) => void;
  onReprocessed: () => Promise<unknown>;
}

// What the tags gave, without a dash before a title that has no artist.
export function detectedText(artist: string | null | undefined, title: string): string {
  return artist?.trim() ? `${artist} - ${title}` : title;
}

export function PendingFilesPanel({ files, setStatus, onReprocessed }: PendingFilesPanelProps) {
  const remove = useDeletePendingFile();
  const reprocess = useReprocessPendingFile();
  const [fixing, setFixing] = useState<PendingFile | null>(null);
  if (files.length === 0) return null;

  const deleteFile = async (file: PendingFile) => {
    setStatus('Deleting pending file...');
    try {
      await remove.mutateAsync(file.id);
      setStatus('Pending file deleted');
    } catch (error) {
      setStatus(errorStatus(error));
    }
  };

  const submit = async (file: PendingFile, metadata: { title: string; artist: string; album: string }) => {
    setStatus('Reprocessing...');
    try {
      await reprocess.mutateAsync({ id: file.id, metadata });
      setFixing(null);
      await onReprocessed();
      setStatus('Reprocessed successfully');
    } catch (error) {
      setStatus(errorStatus(error));
    }
  };

  return (
    <Card
      title={`Files Needing Attention (${files.length})`}
      subtitle="These files couldn't be processed automatically and need metadata corrections"
    >
      <ul className="space-y-3">
        {files.map((file) => (
          <li key={file.id} aria-label={file.filename} className={repairRowClass}>
            <div className="min-w-0">
              <div className={`${repairRowText} font-medium text-white`}>{file.filename}</div>
              {file.error && <div className="break-words text-red-400">{file.error}</div>}
              {file.detected_title && (
                <div className={`${repairRowText} text-neutral-400`}>
                  Detected: {detectedText(file.detected_artist, file.detected_title)}
                </div>
              )}
            </div>
            <div className="flex shrink-0 flex-wrap gap-2">
              <Button tone="primary" onClick={() => setFixing(file)}>
                Fix Metadata
              </Button>
              <Button tone="danger" onClick={() => void deleteFile(file)}>
                Delete
              </Button>
            </div>
          </li>
        ))}
      </ul>
      {fixing && (
        <CorrectMetadataDialog
          file={fixing}
          busy={reprocess.isLoading}
          onClose={() => setFixing(null)}
          onSubmit={(metadata) => void submit(fixing, metadata)}
        />
      )}
    </Card>
  );
}
