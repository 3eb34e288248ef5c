import { useState, type FormEvent } from 'react';
import { SheetPanel } from './SheetPanel';

// Asks for a playlist's name. onCreate reports whether the playlist was made;
// a failure leaves the sheet open with the name kept.
export function CreatePlaylistSheet({
  onClose,
  onCreate,
  layer = 0,
}: {
  onClose: () => void;
  onCreate: (name: string) => Promise<boolean>;
  layer?: number;
}) {
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const blank = name.trim() === '';

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (blank || busy) return;
    setBusy(true);
    const created = await onCreate(name.trim());
    setBusy(false);
    if (!created) return;
    setName('');
    onClose();
  };

  return (
    <SheetPanel label="Create playlist" onClose={onClose} layer={layer}>
      <form onSubmit={(event) => void submit(event)} className="space-y-4 px-5 py-4">
        <h2 className="text-lg font-bold">Create playlist</h2>
        <input
          autoFocus
          aria-label="Playlist name"
          placeholder="Playlist name"
          value={name}
          onChange={(event) => setName(event.target.value)}
          className="w-full rounded-md bg-neutral-800 px-4 py-3 text-sm outline-none focus:ring-1 focus:ring-neutral-500"
        />
        <div className="flex justify-end gap-3">
          <button
            type="button"
            onClick={() => {
              setName('');
              onClose();
            }}
            className="rounded-full px-5 py-2 text-sm text-neutral-300"
          >
            Cancel
          </button>
          <button type="submit" disabled={blank || busy} className="rounded-full bg-green-500 px-5 py-2 text-sm font-semibold text-black disabled:opacity-40">
            Create
          </button>
        </div>
      </form>
    </SheetPanel>
  );
}
