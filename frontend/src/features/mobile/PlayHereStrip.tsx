import type { MobilePlayback } from './useMobilePlayback';

// Offered while another device plays: the button moves playback here.
export function PlayHereStrip({ sync }: { sync: MobilePlayback['sync'] }) {
  if (!sync.showTakeOverButton) return null;
  return (
    <div className="flex items-center justify-between gap-2 bg-green-950 px-3 py-1.5 text-xs text-green-200" data-no-swipe>
      <span className="truncate">{sync.deviceLabel ?? 'Playing on another device'}</span>
      <button
        type="button"
        onClick={() => void sync.takeOverPlayback()}
        className="shrink-0 rounded-full bg-green-500 px-3 py-1 font-semibold text-black"
      >
        Play Here
      </button>
    </div>
  );
}
