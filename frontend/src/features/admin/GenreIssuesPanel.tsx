import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { updateSongGenres } from '../../lib/api';
import type { MissingGenreSong } from '../../lib/adminTypes';
import { invalidateAfter, useMissingGenres } from '../../lib/queries';
import { errorStatus, parseGenreText } from './consoleRules';
import { Button, Card, Dialog, StatusLine, inputClass } from './widgets';

export const missingGenresPageSize = 50;

function AddGenresDialog({ song, onClose, onSave }: { song: MissingGenreSong; onClose: () => void; onSave: (text: string) => void }) {
  const [text, setText] = useState('');
  return (
    <Dialog title="Add Genres" onClose={onClose} onSubmit={() => onSave(text)}>
      <p className="text-sm text-neutral-400">Set genres for &quot;{song.title}&quot; (comma-separated)</p>
      <label className="block space-y-1 text-sm">
        <span>Genres *</span>
        <input required className={inputClass} placeholder="e.g. indie rock, lofi, pop" value={text} onChange={(event) => setText(event.target.value)} />
      </label>
      <div className="flex justify-end gap-2">
        <Button onClick={onClose}>Cancel</Button>
        <Button tone="primary" type="submit">
          Save genres
        </Button>
      </div>
    </Dialog>
  );
}

export function GenreIssuesPanel() {
  const client = useQueryClient();
  const [limit, setLimit] = useState(missingGenresPageSize);
  const [status, setStatus] = useState('');
  const [adding, setAdding] = useState<MissingGenreSong | null>(null);
  const issues = useMissingGenres(limit, 0);
  const songs = issues.data?.songs ?? [];
  const total = issues.data?.total ?? 0;

  const save = async (song: MissingGenreSong, text: string) => {
    const genres = parseGenreText(text);
    if (genres.length === 0) {
      setStatus('Enter at least one genre.');
      return;
    }
    try {
      await updateSongGenres(song.id, genres);
      setStatus('Genres saved.');
      setAdding(null);
      await invalidateAfter(client, { kind: 'songGenresChanged' });
    } catch (error) {
      setStatus(errorStatus(error));
    }
  };

  return (
    <Card>
      <div className="mb-4 flex flex-wrap items-start justify-between gap-3">
        <div>
          <h2 className="text-lg font-semibold text-white">Genre Issues</h2>
          <p className="text-sm text-neutral-400">
            Songs without artist genres are excluded from smart recommendations, so autoplay becomes less accurate.
          </p>
          {/* The server replaces the genres of that one song, not its artist's. */}
          <p className="text-sm text-neutral-500">Genres added here apply to this song only.</p>
        </div>
        <span className="text-sm text-neutral-400">{issues.isLoading ? 'Loading...' : `${total} songs missing genres`}</span>
      </div>
      <div className="mb-3">
        <StatusLine text={status} />
      </div>
      {issues.isLoading ? (
        <p className="text-sm text-neutral-400">Loading issues...</p>
      ) : total === 0 ? (
        <p className="text-sm text-neutral-400">All songs have genre coverage.</p>
      ) : (
        <>
          <ul aria-label="Songs missing genres" className="space-y-2">
            {songs.map((song) => (
              <li key={song.id} aria-label={song.title} className="flex items-center justify-between gap-4 rounded bg-neutral-800 p-3 text-sm">
                <div className="min-w-0">
                  <div className="truncate font-medium text-white">{song.title}</div>
                  <div className="truncate text-neutral-400">
                    {song.artist} - {song.album}
                  </div>
                  <div className="text-xs text-neutral-500">Added {new Date(song.addedAt * 1000).toLocaleDateString()}</div>
                </div>
                <Button onClick={() => setAdding(song)}>Add genres</Button>
              </li>
            ))}
          </ul>
          {songs.length < total && (
            <div className="mt-4 flex items-center gap-3 text-sm text-neutral-400">
              <span>
                Showing {songs.length} of {total}
              </span>
              <Button onClick={() => setLimit(limit + missingGenresPageSize)}>Load more</Button>
            </div>
          )}
        </>
      )}
      {adding && <AddGenresDialog song={adding} onClose={() => setAdding(null)} onSave={(text) => void save(adding, text)} />}
    </Card>
  );
}
