// Messages of a lost connection: the reporter would only add its own failing
// request to them, so they are printed but never sent.
const networkFailureTexts = [
  'Failed to fetch',
  'NetworkError',
  'Load failed',
  'The network connection was lost',
  'ERR_NETWORK',
  'ERR_INTERNET_DISCONNECTED',
  'ECONNRESET',
  'ENOTFOUND',
  'ETIMEDOUT',
  'Request aborted',
].map((text) => text.toLowerCase());

export function isNetworkFailure(message: string): boolean {
  const lower = message.toLowerCase();
  return networkFailureTexts.some((text) => lower.includes(text));
}
