import { useEffect, useState } from 'react';
import { fetchSearchResults } from '../../lib/api';
import type { SongItem } from '../../lib/types';
import { errorStatus } from './consoleRules';
import { searchHitForEditing } from './songDialogs';
import { useSongRepairDialogs } from './useSongRepairDialogs';
import { Button, Card, StatusLine, inputClass, repairRowClass, repairRowText } from './widgets';

export const songSearchDelayMs = 200;
export const songSearchMinLength = 2;

function useSongSearch(text: string, setStatus: (text: string) => void) {
  const [songs, setSongs] = useState<SongItem[]>([]);
  const [searching, setSearching] = useState(false);
  const [searched, setSearched] = useState(false);
  useEffect(() => {
    const query = text.trim();
    setSearched(false);
    if (query.length < songSearchMinLength) {
      setSongs([]);
      setSearching(false);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      setSearching(true);
      fetchSearchResults(query)
        .then((reply) => {
          if (!current) return;
          setSongs(reply.songs ?? []);
          setSearched(true);
        })
        .catch((error: unknown) => {
          if (!current) return;
          setSongs([]);
          setStatus(errorStatus(error));
        })
        .finally(() => current && setSearching(false));
    }, songSearchDelayMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [text, setStatus]);
  return { songs, searching, searched };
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
