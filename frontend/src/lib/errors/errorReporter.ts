import { argumentsJson, describeValue, errorName, errorStack } from './describe';
import { publishErrorIds } from './errorIds';
import { isNetworkFailure } from './networkFailure';

export type ErrorSource = 'window.onerror' | 'unhandledrejection' | 'resource-error' | 'console.error';

export interface ErrorReporterConfig {
  endpoint: string;
  platform?: string;
  appVersion?: string;
  getContext?: () => Record<string, unknown>;
  sampleRate?: number;
  maxQueue?: number;
}

export interface ReportedError {
  platform: string;
  appVersion?: string;
  page: string;
  source: ErrorSource;
  severity: 'error';
  name?: string;
  message: string;
  stackTrace?: string;
  context: Record<string, unknown>;
}

interface Occurrence {
  source: ErrorSource;
  message: string;
  name?: string;
  stackTrace?: string;
  context?: Record<string, unknown>;
}

const defaultMaxQueue = 50;
// Browsers refuse a keep-alive request whose body passes 64 KiB; such a batch
// (a few crash reports with long component stacks) goes as a plain request.
const keepAliveBodyLimit = 60 * 1024;

function currentPage(): string {
  return window.location.pathname + window.location.search;
}

function withoutEmptyKeys<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined && v !== null)) as T;
}

// Collects the page's errors from the moment it is started and sends them to
// the server in batches. Returns a function that removes every hook again.
export function initErrorReporter(config: ErrorReporterConfig): () => void {
  const maxQueue = config.maxQueue ?? defaultMaxQueue;
  const sampleRate = config.sampleRate ?? 1;
  const queue: ReportedError[] = [];
  let sending = false;

  function baseContext(): Record<string, unknown> {
    try {
      return config.getContext?.() ?? {};
    } catch {
      return {};
    }
  }

  function record(occurrence: Occurrence) {
    if (isNetworkFailure(occurrence.message)) return;
    if (Math.random() > sampleRate) return;
    queue.push(
      withoutEmptyKeys({
        platform: config.platform || 'web',
        appVersion: config.appVersion,
        page: currentPage(),
        source: occurrence.source,
        severity: 'error' as const,
        name: occurrence.name,
        message: occurrence.message,
        stackTrace: occurrence.stackTrace,
        context: { ...baseContext(), ...occurrence.context },
      }),
    );
    if (queue.length > maxQueue) queue.splice(0, queue.length - maxQueue);
    scheduleSend();
  }

  // Everything raised in one task leaves in one request, after the task.
  function scheduleSend() {
    if (sending) return;
    sending = true;
    queueMicrotask(() => void sendBatch());
  }

  // Failures are swallowed: a report about the reporter's own request would
  // only fail the same way again.
  async function sendBatch() {
    const events = queue.splice(0);
    if (events.length === 0) {
      sending = false;
      return;
    }
    try {
      const body = JSON.stringify({ events });
      const response = await fetch(config.endpoint, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body,
        keepalive: new TextEncoder().encode(body).byteLength <= keepAliveBodyLimit,
      });
      if (response.ok) {
        const reply = (await response.json()) as { ids?: unknown };
        if (Array.isArray(reply?.ids)) publishErrorIds(reply.ids.filter((id): id is string => typeof id === 'string'));
      }
    } catch {
      // the events are lost
    } finally {
      sending = false;
      // Errors raised while this batch was on its way (a crash right after an
      // earlier error) would otherwise wait for an error that may never come.
      if (queue.length > 0) scheduleSend();
    }
  }

  function onWindowError(event: ErrorEvent) {
    record({
      source: 'window.onerror',
      message: event.message || describeValue(event.error),
      name: errorName(event.error),
      stackTrace: errorStack(event.error),
      context: { filename: event.filename, lineno: event.lineno, colno: event.colno },
    });
  }

  function onRejection(event: PromiseRejectionEvent) {
    record({
      source: 'unhandledrejection',
      message: describeValue(event.reason),
      name: errorName(event.reason),
      stackTrace: errorStack(event.reason),
    });
  }

  // Failed loads of images, scripts and stylesheets do not bubble: only a
  // capturing listener on the window sees them.
  function onResourceError(event: Event) {
    const target = event.target as (Element & { src?: unknown; href?: unknown }) | null;
    if (!target || typeof target.tagName !== 'string' || !target.tagName) return;
    const url = (typeof target.src === 'string' && target.src) || (typeof target.href === 'string' && target.href);
    if (!url) return;
    record({
      source: 'resource-error',
      message: `Resource failed to load: <${target.tagName.toLowerCase()}> ${url}`,
      context: { tag: target.tagName, src: url },
    });
  }

  const originalConsoleError = console.error;
  function reportingConsoleError(...args: unknown[]) {
    try {
      const firstError = args.find((arg) => arg instanceof Error);
      const json = argumentsJson(args);
      record({
        source: 'console.error',
        message: args.map(describeValue).join(' '),
        stackTrace: firstError === undefined ? undefined : errorStack(firstError),
        context: json === undefined ? {} : { args: json },
      });
    } catch {
      // reporting must never break the caller's logging
    }
    originalConsoleError.apply(console, args);
  }

  window.addEventListener('error', onWindowError);
  window.addEventListener('unhandledrejection', onRejection);
  window.addEventListener('error', onResourceError, true);
  console.error = reportingConsoleError;

  return () => {
    window.removeEventListener('error', onWindowError);
    window.removeEventListener('unhandledrejection', onRejection);
    window.removeEventListener('error', onResourceError, true);
    if (console.error === reportingConsoleError) console.error = originalConsoleError;
  };
}
