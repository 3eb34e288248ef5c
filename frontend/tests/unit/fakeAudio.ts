import { vi } from 'vitest';

// A media element whose clock and play() the test controls.
export function fakeAudio(play: () => Promise<void> = () => Promise.resolve()) {
  const element = document.createElement('audio');
  let time = 0;
  let length = NaN;
  let paused = true;
  let ended = false;
  let error: { code: number } | null = null;
  Object.defineProperties(element, {
    currentTime: { get: () => time, set: (value: number) => ((time = value), (ended = false)) },
    duration: { get: () => length },
    paused: { get: () => paused },
    ended: { get: () => ended },
    error: { get: () => error },
  });
  element.play = vi.fn(() =>
    play().then(() => {
      paused = false;
      element.dispatchEvent(new Event('play'));
    }),
  );
  element.pause = vi.fn(() => {
    paused = true;
  });
  element.load = vi.fn();
  return {
    element,
    at(seconds: number, total = 200) {
      time = seconds;
      length = total;
      element.dispatchEvent(new Event('timeupdate'));
    },
    end() {
      element.dispatchEvent(new Event('ended'));
    },
    // The source cannot be loaded (a file gone from the server, or no
    // server at all: the element says the same for both).
    fail(code = 4) {
      error = { code };
      element.dispatchEvent(new Event('error'));
    },
    metadata() {
      length = 200;
      element.dispatchEvent(new Event('loadedmetadata'));
    },
    load() {
      error = null;
      element.dispatchEvent(new Event('canplay'));
    },
    // The element reaching the end by itself: "pause" first, then "ended";
    // withFlag false is a browser whose ended flag is not up yet at the pause.
    finish(withFlag = true) {
      time = length;
      paused = true;
      ended = withFlag;
      element.dispatchEvent(new Event('pause'));
      ended = true;
      element.dispatchEvent(new Event('ended'));
    },
  };
}
