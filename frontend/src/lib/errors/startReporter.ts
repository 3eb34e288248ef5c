import { clientVersion } from '../version';
import { detectPlatform } from './detectPlatform';
import { initErrorReporter } from './errorReporter';

export const errorReportEndpoint = '/api/debug/errors';

function userContext(): Record<string, unknown> {
  return { userId: '__USER_ID__' in window ? (window as unknown as { __USER_ID__: unknown }).__USER_ID__ : null };
}

export function startErrorReporter() {
  return initErrorReporter({
    endpoint: errorReportEndpoint,
    platform: detectPlatform(),
    appVersion: clientVersion,
    getContext: userContext,
    sampleRate: 1,
    maxQueue: 50,
  });
}
