import clsx from 'clsx';
import { useState } from 'react';
import { CloseIcon, PauseIcon, PlayIcon } from '../../components/icons';
import type { SongItem } from '../../lib/types';

export const previouslyPlayedLimit = 5;

export interface QueuePanelProps {
  currentSong: SongItem | null;
  isPlaying: boolean;
  queue: SongItem[];
  queueIndex: number;
  disabled?: boolean;
  onClose: () => void;
  onPlayPause: () => void;
  onPlayIndex: (index: number) => void;
  onRemove: (index: number) => void;
  onMoveUp: (index: number) => void;
  onMoveDown: (index: number) => void;
  onReorder: (from: number, to: number) => void;
}

function SongText({ song }: { song: SongItem }) {
  return (
    <span className="min-w-0 flex-1">
      <span className="block truncate text-sm text-white">{song.title}</span>
      <span className="block truncate text-xs text-neutral-400">{song.artist}</span>
    </span>
  );
}

export function QueuePanel(props: QueuePanelProps) {
  const { currentSong, queue, queueIndex, disabled } = props;
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const [dropAt, setDropAt] = useState<number | null>(null);
  const upcoming = queue.map((song, index) => ({ song, index })).filter(({ index }) => index > queueIndex);
  const previous = queue
    .map((song, index) => ({ song, index }))
    .filter(({ index }) => index < queueIndex && index >= queueIndex - previouslyPlayedLimit)
    .reverse();
  const empty = !currentSong && queue.length === 0;
  const button = 'rounded p-1 text-xs text-neutral-400 hover:text-white disabled:opacity-30';

  return (
    <aside aria-label="Queue" className="flex w-80 shrink-0 flex-col border-l border-neutral-800 bg-neutral-950">
      <div className="flex items-center justify-between px-4 py-3">
        <h2 className="text-lg font-semibold">Queue</h2>
        <button type="button" aria-label="Close queue" title="Close" onClick={props.onClose} className={button}>
          <CloseIcon className="h-4 w-4" />
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-4">
        {empty ? (
          <p className="px-1 text-sm text-neutral-500">Queue is empty</p>
        ) : (
          <>
            {currentSong && (
              <section className="pb-3">
                <h3 className="px-1 pb-1 text-xs font-semibold uppercase text-neutral-500">Now Playing</h3>
                <div className="flex items-center gap-3 rounded bg-neutral-900 p-2">
                  {currentSong.coverUrl ? (
                    <img src={currentSong.coverUrl} alt="" className="h-10 w-10 rounded object-cover" />
                  ) : (
                    <div className="flex h-10 w-10 items-center justify-center rounded bg-neutral-800 text-neutral-500">♪</div>
                  )}
                  <SongText song={currentSong} />
                  <button
                    type="button"
                    aria-label={props.isPlaying ? 'Pause' : 'Play'}
                    disabled={disabled}
                    onClick={props.onPlayPause}
                    className={button}
                  >
                    {props.isPlaying ? <PauseIcon className="h-4 w-4" /> : <PlayIcon className="h-4 w-4" />}
                  </button>
                </div>
              </section>
            )}
            <section className="pb-3">
              <h3 className="px-1 pb-1 text-xs font-semibold uppercase text-neutral-500">
                Next Up ({upcoming.length})
              </h3>
              <ol>
                {upcoming.map(({ song, index }, position) => (
                  <li
                    key={`${index}-${song.id}`}
                    draggable={!disabled}
                    onDragStart={(event) => {
                      event.dataTransfer.effectAllowed = 'move';
                      event.dataTransfer.setData('text/plain', String(index));
                      setDragFrom(index);
                    }}
                    onDragOver={(event) => {
                      event.preventDefault();
                      setDropAt(index);
                    }}
                    onDrop={(event) => {
                      event.preventDefault();
                      if (dragFrom !== null) props.onReorder(dragFrom, index);
                      setDragFrom(null);
                      setDropAt(null);
                    }}
                    onDragEnd={() => {
                      setDragFrom(null);
                      setDropAt(null);
                    }}
                    className={clsx(
                      'flex items-center gap-2 rounded px-1 py-1 hover:bg-neutral-900',
                      dropAt === index && dragFrom !== index && 'ring-1 ring-green-500',
                    )}
                  >
                    <button
                      type="button"
                      title="Play"
                      disabled={disabled}
                      onClick={() => props.onPlayIndex(index)}
                      className="w-6 text-right text-xs tabular-nums text-neutral-500 hover:text-white"
                    >
                      {position + 1}
                    </button>
                    <SongText song={song} />
                    <button
                      type="button"
                      aria-label="Move up"
                      disabled={disabled || position === 0}
                      onClick={() => props.onMoveUp(index)}
                      className={button}
                    >
                      ↑
                    </button>
                    <button
                      type="button"
                      aria-label="Move down"
                      disabled={disabled || position === upcoming.length - 1}
                      onClick={() => props.onMoveDown(index)}
                      className={button}
                    >
                      ↓
                    </button>
                    <button
                      type="button"
                      aria-label="Remove"
                      disabled={disabled}
                      onClick={() => props.onRemove(index)}
                      className={button}
                    >
                      <CloseIcon className="h-3 w-3" />
                    </button>
                  </li>
                ))}
              </ol>
            </section>
            {previous.length > 0 && (
              <section>
                <h3 className="px-1 pb-1 text-xs font-semibold uppercase text-neutral-500">
                  Previously Played ({previous.length})
                </h3>
                <ul>
                  {previous.map(({ song, index }) => (
                    <li key={`${index}-${song.id}`} className="flex items-center gap-2 rounded px-1 py-1 hover:bg-neutral-900">
                      <SongText song={song} />
                      <button
                        type="button"
                        title="Play again"
                        aria-label="Play again"
                        disabled={disabled}
                        onClick={() => props.onPlayIndex(index)}
                        className={button}
                      >
                        ↺
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
            )}
          </>
        )}
      </div>
    </aside>
  );
}
