import { render, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { detectedText } from '../../src/features/admin/PendingFilesPanel';
import { freshStreamMemory, readFrame } from '../../src/features/admin/statusFrames';
import { playingFrom } from '../../src/features/mobile/FullPlayer';
import { queueCountLine } from '../../src/features/mobile/QueueSheet';
import { AlbumIcon } from '../../src/components/icons';
import { PlayerNotes } from '../../src/features/player/PlayerNotes';
import type { JobStatusEvent } from '../../src/lib/adminTypes';
import type { SongItem } from '../../src/lib/types';

const song: SongItem = { id: 's1', title: 'Night Kettle', artist: 'Tester', album: 'Tones', albumId: 'a1', duration: 5 };

describe('small texts of the screens', () => {
  it.each([
    ['one song in the queue', queueCountLine(1, 0), '1 song - Now playing #1'],
    ['two songs in the queue', queueCountLine(2, -1), '2 songs'],
    ['a song from its album', playingFrom(song), 'Tones'],
    ['a song without an album', playingFrom({ ...song, album: '' }), 'Library'],
    ['a pending file with an artist', detectedText('Tester', 'Night Kettle'), 'Tester - Night Kettle'],
    ['a pending file without one', detectedText('', 'Night Kettle'), 'Night Kettle'],
    ['a pending file with a blank one', detectedText('  ', 'Night Kettle'), 'Night Kettle'],
  ])('%s', (_what, shown, expected) => {
    expect(shown).toBe(expected);
  });

  it('reads the statistics again once the ingest pass has ended, not while it runs', () => {
    const frame = (running: boolean) => ({ status: { running }, readyCount: 1, pendingCount: 0, processingCount: 0 }) as unknown as JobStatusEvent;
    const started = readFrame(freshStreamMemory, frame(true));
    expect(started.ingestEnded).toBe(false);
    const still = readFrame(started.memory, frame(true));
    expect(still.ingestEnded).toBe(false);
    expect(readFrame(still.memory, frame(false)).ingestEnded).toBe(true);
    expect(readFrame(freshStreamMemory, frame(false)).ingestEnded).toBe(false);
  });

  it('draws the album placeholder as the client\'s own icon, without an emoji', () => {
    const { container } = render(<AlbumIcon />);
    expect(container.querySelector('svg')).not.toBeNull();
    expect(container.textContent).toBe('');
  });

  it('the player says that it waits for the server, and that the server did not keep what plays here', () => {
    const refusal = "playback state not stored: the server's playback storage is full";
    const waiting = render(<PlayerNotes failure={null} waiting storeRefusal={{ kind: 'storageFull', serverText: refusal }} />);
    expect(within(waiting.container).getByRole('status').textContent).toBe('Waiting for the server to go on');
    expect(within(waiting.container).getByRole('alert').textContent).toBe(
      `The server's playback storage is full: your other devices do not see what plays here (server: ${refusal})`,
    );
    // A song that failed says why, and nothing of waiting.
    const failed = render(<PlayerNotes failure="This song's audio could not be loaded: song not found" waiting storeRefusal={null} />);
    expect(within(failed.container).queryByRole('status')).toBeNull();
    expect(within(failed.container).getByRole('alert').textContent).toMatch(/song not found/);
  });

  it.each([
    [{ kind: 'tooLarge', serverText: 'playback state too large' } as const, 'This queue is too large for the server to keep: your other devices do not see what plays here (server: playback state too large)'],
    [{ kind: 'tooLarge', serverText: null } as const, 'This queue is too large for the server to keep: your other devices do not see what plays here'],
  ])('the player explains a refused state: %o', (refusal, shown) => {
    const notes = render(<PlayerNotes failure={null} waiting={false} storeRefusal={refusal} />);
    expect(within(notes.container).getByRole('alert').textContent).toBe(shown);
  });
});
