import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useIsMobile } from '../../src/app/useIsMobile';

function resizeTo(width: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  window.dispatchEvent(new Event('resize'));
}

describe('useIsMobile', () => {
  it.each([
    [767, true],
    [768, false],
    [1280, false],
    [320, true],
  ])('a window %i px wide is a phone: %s', (width, phone) => {
    resizeTo(width);
    const { result } = renderHook(() => useIsMobile());
    expect(result.current).toBe(phone);
  });

  it('follows the window across the threshold', () => {
    resizeTo(1024);
    const { result } = renderHook(() => useIsMobile());
    act(() => resizeTo(767));
    expect(result.current).toBe(true);
    act(() => resizeTo(768));
    expect(result.current).toBe(false);
  });
});
