import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { adminQueryKeys } from '../../lib/queries/queryKeys';
import { fetchSearchResults } from '../../lib/api';
import type { SongItem } from '../../lib/types';
import { errorStatus } from './consoleRules';
import { searchHitForEditing } from './songDialogs';
import { useSongRepairDialogs } from './useSongRepairDialogs';
import { Button, Card, StatusLine, inputClass, repairRowClass, repairRowText } from './widgets';

export const songSearchDelayMs = 200;
export const songSearchMinLength = 2;

// A cached read under the console's own key, so that an edit or a
// replacement made here refreshes the rows it shows.
function useSongSearch(text: string, setStatus: (text: string) => void) {
  const [term, setTerm] = useState('');
  useEffect(() => {
    const timer = setTimeout(() => setTerm(text.trim()), songSearchDelayMs);
    return () => clearTimeout(timer);
  }, [text]);
  const settled = term === text.trim();
  const enabled = settled && term.length >= songSearchMinLength;
  const query = useQuery({
    queryKey: adminQueryKeys.songSearch(term),
    queryFn: () => fetchSearchResults(term),
    enabled,
    staleTime: 0,
  });
  const failure = query.isError ? errorStatus(query.error) : null;
  useEffect(() => {
    if (failure) setStatus(failure);
  }, [failure, setStatus]);
  const songs: SongItem[] = enabled && !query.isError ? (query.data?.songs ?? []) : [];
  return { songs, searching: enabled && query.isFetching && !query.data, searched: enabled && query.isSuccess };
}

export function SongToolsPanel() {
  const [status, setStatus] = useState('');
  const [text, setText] = useState('');
  const { songs, searching, searched } = useSongSearch(text, setStatus);
  const repair = useSongRepairDialogs(setStatus);

  return (
    <Card title="Song Tools" subtitle="Search your library to update metadata or replace audio without a flag report.">
      <input
        className={inputClass}
        placeholder="Search songs, artists, or albums..."
        value={text}
        onChange={(event) => setText(event.target.value)}
      />
      <div className="my-3">
        <StatusLine text={status} />
      </div>
      {searching && <p className="text-sm text-neutral-400">Searching...</p>}
      {!searching && searched && songs.length === 0 && <p className="text-sm text-neutral-400">No matches found.</p>}
      <ul className="space-y-2">
        {songs.map((song) => (
          <li key={song.id} aria-label={song.title || 'Unknown Title'} className={repairRowClass}>
            <div className="min-w-0">
              <div className={`${repairRowText} font-medium text-white`}>{song.title || 'Unknown Title'}</div>
              <div className={`${repairRowText} text-neutral-400`}>
                {song.artist || 'Unknown Artist'} - {song.album || 'Unknown Album'}
              </div>
            </div>
            <div className="flex shrink-0 flex-wrap gap-2">
              <Button onClick={() => repair.edit(searchHitForEditing(song))}>Edit metadata</Button>
              <Button onClick={() => repair.replace({ id: song.id, title: song.title })}>Replace audio</Button>
            </div>
          </li>
        ))}
      </ul>
      {repair.dialogs}
    </Card>
  );
}
