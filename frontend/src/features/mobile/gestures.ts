// The thresholds of the phone's drag gestures, as pure rules.

export interface Drag {
  dx: number;
  dy: number;
  ms: number;
}

export const playerCloseMinPx = 80;
export const playerCloseFarPx = 120;
export const closeSpeedPxPerMs = 0.5;
export const playerOffsetResetMs = 1500;
export const sheetHeaderClosePx = 90;
export const playlistSheetClosePx = 100;
export const playlistSheetFastPx = 50;

const mostlyVertical = ({ dx, dy }: Drag) => Math.abs(dy) > Math.abs(dx);
const speed = ({ dy, ms }: Drag) => (ms > 0 ? dy / ms : Infinity);

// The full player closes on a downward drag past 80 px that is either long
// (120 px) or fast.
export function closesFullPlayer(drag: Drag): boolean {
  return (
    drag.dy > playerCloseMinPx &&
    mostlyVertical(drag) &&
    (drag.dy > playerCloseFarPx || speed(drag) > closeSpeedPxPerMs)
  );
}

// A sheet closes when its header is pulled down far enough.
export function closesSheet(drag: Pick<Drag, 'dx' | 'dy'>): boolean {
  return drag.dy > sheetHeaderClosePx && Math.abs(drag.dy) > Math.abs(drag.dx);
}

export function closesPlaylistSheet(drag: Pick<Drag, 'dy' | 'ms'>): boolean {
  return drag.dy > playlistSheetClosePx || (drag.dy > playlistSheetFastPx && speed({ dx: 0, ...drag }) > closeSpeedPxPerMs);
}

// Touches that begin on a control belong to the control.
export function startsOnControl(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return !!target.closest('button, input, textarea, select, [role="slider"], [data-no-swipe]');
}
