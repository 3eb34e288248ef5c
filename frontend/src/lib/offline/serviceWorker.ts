// Must match the runtime cache name in public/sw.js.
export const runtimeCacheName = 'auralcrate-runtime-v2';

// Service workers exist only on secure origins (HTTPS, localhost, 127.0.0.1):
// on a plain-HTTP LAN address the client runs without one.
export function registerServiceWorker() {
  if (!('serviceWorker' in navigator)) return;
  window.addEventListener('load', () => {
    navigator.serviceWorker
      .register('/sw.js', { type: 'module' })
      .then((registration) => console.log('SW registered:', registration))
      .catch((error) => console.error('SW registration failed:', error));
  });
}

// The runtime cache holds the signed-in user's API replies; after sign-out an
// offline visit must not show them to whoever uses the browser next.
export async function clearRuntimeCache() {
  if (typeof caches === 'undefined') return;
  try {
    await caches.delete(runtimeCacheName);
  } catch {
    // Cache Storage can be refused (private mode): then nothing was stored
  }
}
