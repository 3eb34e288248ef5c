import { errorMessage } from '../../components/LoadError';
import { useState } from 'react';
import { ChevronRightIcon } from '../../components/icons';
import { useFlaggedSongs } from '../../contexts/FlaggedProvider';
import { flagSong } from '../../lib/api';
import { formatDuration } from '../../lib/format';
import type { SongItem } from '../../lib/types';
import { BottomSheet } from './BottomSheet';
import { MoonIcon } from './MiniPlayer';
import { detailsCounter, limitDetails, reportTypes } from './reportDetails';
import { sleepTimerChoices, type SleepTimer } from './useSleepTimer';

type SubSheet = 'none' | 'sleep' | 'report';

const heading = (title: string, line?: string) => (
  <div>
    <h2 className="text-lg font-bold">{title}</h2>
    {line && <p className="text-sm text-neutral-400">{line}</p>}
  </div>
);

// The full player's menu. Its sub-sheets live inside it, so closing the menu
// resets them all.
export function OptionsSheet({ song, sleep, onClose }: { song: SongItem; sleep: SleepTimer; onClose: () => void }) {
  const [sub, setSub] = useState<SubSheet>('none');
  const remaining = sleep.remainingSeconds;
  return (
    <>
      <BottomSheet label="Options" onClose={onClose} layer={1} header={heading('Options')}>
        <button type="button" onClick={() => setSub('sleep')} className="flex w-full items-center gap-3 rounded-lg p-3 text-left active:bg-neutral-800">
          <MoonIcon className="h-5 w-5" />
          <span className="flex-1">
            <span className="block">Sleep timer</span>
            {remaining !== null && (
              <span className="block text-xs text-purple-300">Active: {formatDuration(remaining)} remaining</span>
            )}
          </span>
          <ChevronRightIcon />
        </button>
        <button type="button" onClick={() => setSub('report')} className="flex w-full items-center gap-3 rounded-lg p-3 text-left active:bg-neutral-800">
          <span className="h-5 w-5 text-center" aria-hidden="true">!</span>
          <span className="flex-1">
            <span className="block">Report an issue</span>
            <span className="block text-xs text-neutral-400">Let us know what&apos;s wrong</span>
          </span>
          <ChevronRightIcon />
        </button>
      </BottomSheet>
      {sub === 'sleep' && <SleepTimerSheet sleep={sleep} onBack={() => setSub('none')} onDone={onClose} />}
      {sub === 'report' && <ReportSheet song={song} onBack={() => setSub('none')} onDone={onClose} />}
    </>
  );
}

function SleepTimerSheet({ sleep, onBack, onDone }: { sleep: SleepTimer; onBack: () => void; onDone: () => void }) {
  const remaining = sleep.remainingSeconds;
  return (
    <BottomSheet
      label="Sleep timer"
      onClose={onBack}
      layer={2}
      header={heading('Sleep timer', 'Music will fade out and pause after the selected time')}
    >
      {remaining !== null && (
        <div className="m-2 flex items-center justify-between rounded-lg bg-purple-950 p-3">
          <span>
            <span className="block text-sm font-medium">Timer active</span>
            <span className="block text-xs text-purple-200">{formatDuration(remaining)} remaining</span>
          </span>
          <button type="button" onClick={sleep.cancel} className="rounded-full bg-neutral-800 px-3 py-1 text-sm">
            Cancel
          </button>
        </div>
      )}
      {sleepTimerChoices.map((choice) => (
        <button
          key={choice.minutes}
          type="button"
          onClick={() => {
            sleep.start(choice.minutes);
            onDone();
          }}
          className="block w-full rounded-lg p-3 text-left active:bg-neutral-800"
        >
          {choice.label}
        </button>
      ))}
    </BottomSheet>
  );
}

export function ReportSheet({ song, onBack, onDone }: { song: SongItem; onBack: () => void; onDone: () => void }) {
  const flagged = useFlaggedSongs();
  const [type, setType] = useState<string>(reportTypes[0].value);
  const [details, setDetails] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async () => {
    setSubmitting(true);
    setError(null);
    try {
      const reply = await flagSong(song.id, type, details);
      if (reply && typeof reply.flagId === 'string' && reply.flagId !== '') flagged.flag(song.id, reply.flagId);
      onDone();
    } catch (failure) {
      setError(errorMessage(failure));
      setSubmitting(false);
    }
  };

  return (
    <BottomSheet
      label="Report an issue"
      onClose={onBack}
      layer={2}
      header={heading('Report an issue', 'Let us know what is wrong with this song.')}
    >
      <div className="flex flex-col gap-3 p-2">
        <label className="flex flex-col gap-1 text-sm">
          Type
          <select
            value={type}
            onChange={(event) => setType(event.target.value)}
            className="rounded-lg bg-neutral-800 p-2 text-white"
          >
            {reportTypes.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        <label className="flex flex-col gap-1 text-sm">
          Details
          <textarea
            value={details}
            placeholder="Optional details"
            onChange={(event) => setDetails(limitDetails(event.target.value))}
            rows={3}
            className="rounded-lg bg-neutral-800 p-2 text-white"
          />
        </label>
        <span className="self-end text-xs text-neutral-400" data-testid="details-counter">
          {detailsCounter(details)}
        </span>
        <button
          type="button"
          disabled={submitting}
          onClick={() => void submit()}
          className="rounded-full bg-white py-2 font-semibold text-black disabled:opacity-50"
        >
          {submitting ? 'Submitting...' : 'Submit report'}
        </button>
        {error && <p className="text-sm text-red-400">{error}</p>}
      </div>
    </BottomSheet>
  );
}
