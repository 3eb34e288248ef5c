export type Platform = 'android' | 'ios' | 'desktop' | 'web';

// iPadOS reports itself as a Mac; only its touch screen tells it apart.
export function detectPlatform(
  userAgent: string = navigator.userAgent,
  maxTouchPoints: number = navigator.maxTouchPoints ?? 0,
): Platform {
  const agent = userAgent.toLowerCase();
  if (agent.includes('android')) return 'android';
  if (['iphone', 'ipad', 'ipod'].some((device) => agent.includes(device))) return 'ios';
  if (agent.includes('macintosh') && maxTouchPoints > 1) return 'ios';
  if (['win', 'mac', 'linux'].some((system) => agent.includes(system))) return 'desktop';
  return 'web';
}
