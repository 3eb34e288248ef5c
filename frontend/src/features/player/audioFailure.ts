import { observedFetch } from '../../lib/api/client';
import { noteUnauthorized } from '../../lib/session/signInLapse';

export const audioFailureText = "This song's audio could not be loaded";

// The audio route answers its refusals in plain text ("song not found"), the
// sign-in check in JSON ({"error": "unauthorized"}).
export function failureReason(body: string): string {
  const text = body.trim();
  try {
    const value: unknown = JSON.parse(text);
    if (value && typeof value === 'object' && typeof (value as { error?: unknown }).error === 'string') {
      return (value as { error: string }).error;
    }
    return '';
  } catch {
    return text.length <= 120 && !text.includes('<') ? text : '';
  }
}

// The element only says that its source failed; one byte asked of the same
// address says why (the file is gone, the sign-in ended, ...).
export async function describeAudioFailure(source: string): Promise<string> {
  try {
    const response = await observedFetch(source, { headers: { Range: 'bytes=0-0' } });
    if (response.ok) return audioFailureText;
    const reason = failureReason(await response.text().catch(() => ''));
    if (response.status === 401 && reason) noteUnauthorized(reason);
    return reason ? `${audioFailureText}: ${reason}` : `${audioFailureText} (${response.status})`;
  } catch {
    return audioFailureText;
  }
}
