import { observedFetch } from '../../lib/api/client';
import { noteUnauthorized } from '../../lib/session/signInLapse';

export const audioFailureText = "This song's audio could not be loaded";

// The element only says that its source failed; one byte asked of the same
// address says why (the file is gone, the sign-in ended, ...).
export async function describeAudioFailure(source: string): Promise<string> {
  try {
    const response = await observedFetch(source, { headers: { Range: 'bytes=0-0' } });
    if (response.ok) return audioFailureText;
    let reason = '';
    try {
      const value: unknown = await response.json();
      if (value && typeof value === 'object' && typeof (value as { error?: unknown }).error === 'string') {
        reason = (value as { error: string }).error;
      }
    } catch {
      reason = '';
    }
    if (response.status === 401 && reason) noteUnauthorized(reason);
    return reason ? `${audioFailureText}: ${reason}` : `${audioFailureText} (${response.status})`;
  } catch {
    return audioFailureText;
  }
}
