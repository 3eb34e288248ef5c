import { useEffect, useState } from 'react';

// Windows narrower than this get the phone layout; exactly this wide is desktop.
export const mobileBreakpoint = 768;

const isNarrow = () => window.innerWidth < mobileBreakpoint;

export function useIsMobile(): boolean {
  const [mobile, setMobile] = useState(isNarrow);
  useEffect(() => {
    const onResize = () => setMobile(isNarrow());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return mobile;
}
