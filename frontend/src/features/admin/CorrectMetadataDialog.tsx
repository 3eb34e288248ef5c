import { useState } from 'react';
import type { PendingFile, PendingMetadata } from '../../lib/adminTypes';
import { Button, Dialog, inputClass } from './widgets';

interface CorrectMetadataDialogProps {
  file: PendingFile;
  busy: boolean;
  onClose: () => void;
  onSubmit: (metadata: PendingMetadata) => void;
}

export function CorrectMetadataDialog({ file, busy, onClose, onSubmit }: CorrectMetadataDialogProps) {
  const [title, setTitle] = useState(file.detected_title);
  const [artist, setArtist] = useState(file.detected_artist);
  const [album, setAlbum] = useState(file.detected_album);
  return (
    <Dialog title="Correct Metadata" onClose={onClose} onSubmit={() => onSubmit({ title, artist, album })}>
      <p className="text-sm text-neutral-400">Provide the correct information for this track</p>
      <div className="text-sm">
        <span className="text-neutral-400">File</span>
        <div className="truncate text-white">{file.filename}</div>
      </div>
      <label className="block space-y-1 text-sm">
        <span>Track Title *</span>
        <input required className={inputClass} placeholder="Enter track title" value={title} onChange={(event) => setTitle(event.target.value)} />
      </label>
      <label className="block space-y-1 text-sm">
        <span>Artist *</span>
        <input required className={inputClass} placeholder="Enter artist name" value={artist} onChange={(event) => setArtist(event.target.value)} />
      </label>
      <label className="block space-y-1 text-sm">
        <span>
          Album <span className="text-xs text-neutral-500">Optional</span>
        </span>
        <input className={inputClass} placeholder="Enter album name" value={album} onChange={(event) => setAlbum(event.target.value)} />
      </label>
      <div className="flex justify-end gap-2">
        <Button onClick={onClose}>Cancel</Button>
        <Button tone="primary" type="submit" disabled={busy}>
          Save &amp; Reprocess
        </Button>
      </div>
    </Dialog>
  );
}
