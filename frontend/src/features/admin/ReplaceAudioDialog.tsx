import { useState } from 'react';
import { shortErrorStatus } from './consoleRules';
import { uploadReplacementAudio } from './replaceAudioUpload';
import { Button, Dialog, ProgressBar } from './widgets';

interface ReplaceAudioDialogProps {
  songId: string;
  songTitle: string;
  onClose: () => void;
  setStatus: (text: string) => void;
  onReplaced?: () => void;
  upload?: typeof uploadReplacementAudio;
}

export function ReplaceAudioDialog({ songId, songTitle, onClose, setStatus, onReplaced, upload = uploadReplacementAudio }: ReplaceAudioDialogProps) {
  const [file, setFile] = useState<File | null>(null);
  const [uploading, setUploading] = useState(false);
  const [progress, setProgress] = useState(0);
  const [failure, setFailure] = useState('');

  const submit = async () => {
    if (!file) {
      setStatus('Select a file to upload.');
      return;
    }
    setUploading(true);
    setProgress(0);
    setFailure('');
    try {
      await upload(songId, file, setProgress);
      setStatus('Audio replaced successfully.');
      onReplaced?.();
      onClose();
    } catch (error) {
      // A failed conversion answers with the converter's whole log: the
      // dialog, still open, says what went wrong in one line.
      const text = shortErrorStatus(error);
      setFailure(text);
      setStatus(text);
      setUploading(false);
    }
  };

  return (
    <Dialog title="Replace Audio" onClose={onClose} onSubmit={() => void submit()}>
      <p className="text-sm text-neutral-400">
        Upload a new file for &quot;{songTitle}&quot;. The server will convert it if needed.
      </p>
      <input
        type="file"
        aria-label="Audio file"
        accept="audio/*"
        className="block w-full text-sm text-neutral-300"
        onChange={(event) => setFile(event.target.files?.[0] ?? null)}
      />
      {failure && (
        <p role="alert" className="truncate text-sm text-red-400" title={failure}>
          {failure}
        </p>
      )}
      {uploading && (
        <div className="text-sm text-neutral-300">
          <ProgressBar width={`${progress}%`} />
          <span>{Math.round(progress)}%</span>
        </div>
      )}
      <div className="flex justify-end gap-2">
        <Button onClick={onClose}>Cancel</Button>
        <Button tone="primary" type="submit" disabled={uploading}>
          {uploading ? 'Uploading...' : 'Replace audio'}
        </Button>
      </div>
    </Dialog>
  );
}
