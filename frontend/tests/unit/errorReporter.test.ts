import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { argumentsJson, describeValue, errorName, errorStack } from '../../src/lib/errors/describe';
import { detectPlatform } from '../../src/lib/errors/detectPlatform';
import { subscribeErrorIds } from '../../src/lib/errors/errorIds';
import { initErrorReporter, type ReportedError } from '../../src/lib/errors/errorReporter';
import { isNetworkFailure } from '../../src/lib/errors/networkFailure';

const endpoint = '/api/debug/errors';

// Lets the microtask that sends and the request's promises run.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

interface Sent {
  url: string;
  init: RequestInit;
  events: ReportedError[];
}

let sent: Sent[];
let printed: ReturnType<typeof vi.fn>;
let consoleBeforeStart: typeof console.error;
let stop: () => void;
let reply: () => Promise<Response>;

function start(overrides: Partial<Parameters<typeof initErrorReporter>[0]> = {}) {
  stop = initErrorReporter({
    endpoint,
    platform: 'desktop',
    appVersion: '0.4.1',
    getContext: () => ({ userId: null }),
    ...overrides,
  });
}

beforeEach(() => {
  sent = [];
  reply = async () => Response.json({ status: 'ok', ids: ['id-1'] });
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
    const body = JSON.parse(String(init?.body)) as { events: ReportedError[] };
    sent.push({ url: String(input), init: init ?? {}, events: body.events });
    return reply();
  });
  printed = vi.fn();
  vi.spyOn(console, 'error').mockImplementation(printed);
  consoleBeforeStart = console.error;
  start();
});

afterEach(() => stop());

describe('error reporter batches', () => {
  it('sends sixty errors raised in one task as one keep-alive request with the last fifty', async () => {
    for (let i = 0; i < 60; i++) console.error(`error ${i}`);
    await settle();
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe(endpoint);
    expect(sent[0].init.method).toBe('POST');
    expect(sent[0].init.keepalive).toBe(true);
    expect(sent[0].init.headers).toEqual({ 'content-type': 'application/json' });
    expect(sent[0].events.map((e) => e.message)).toEqual(Array.from({ length: 50 }, (_, i) => `error ${i + 10}`));
    expect(printed).toHaveBeenCalledTimes(60);
  });

  it('sends a thousand console.error calls of one task in one request of at most fifty events', async () => {
    const started = performance.now();
    for (let i = 0; i < 1000; i++) console.error('burst', i, { detail: i });
    const spent = performance.now() - started;
    await settle();
    expect(sent).toHaveLength(1);
    expect(sent[0].events.length).toBe(50);
    expect(sent[0].events.at(-1)?.message).toBe('burst 999 {"detail":999}');
    expect(spent).toBeLessThan(1000);
  });

  it('sends errors raised while a batch is on its way in the next one, without waiting for another error', async () => {
    let release: (r: Response) => void = () => {};
    reply = () => new Promise((resolve) => (release = resolve));
    console.error('first');
    await settle();
    console.error('during the send');
    await settle();
    expect(sent).toHaveLength(1);
    release(Response.json({ ids: ['a'] }));
    await settle();
    await settle();
    expect(sent.map((s) => s.events.map((e) => e.message))).toEqual([['first'], ['during the send']]);
  });

  it('sends a batch too large for a keep-alive request as a plain one', async () => {
    console.error('x'.repeat(40 * 1024));
    await settle();
    console.error('small');
    await settle();
    expect(sent.map((s) => s.init.keepalive)).toEqual([false, true]);
    expect(sent[0].events[0].message).toHaveLength(40 * 1024);
  });

  it('gives every subscriber the ids of a stored batch', async () => {
    reply = async () => Response.json({ status: 'ok', ids: ['x1', 'x2'] });
    const received: string[][] = [];
    const unsubscribe = subscribeErrorIds((ids) => received.push(ids));
    console.error('one');
    console.error('two');
    await settle();
    unsubscribe();
    expect(received).toEqual([['x1', 'x2']]);
  });

  it.each([
    ['a refused batch', async () => Response.json({ error: 'unauthorized' }, { status: 401 })],
    ['a reply that is not JSON', async () => new Response('<html>', { status: 200 })],
    ['a lost connection', async () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('swallows %s: nothing printed, nothing reported, no ids', async (_, failing) => {
    reply = failing;
    const received = vi.fn();
    const unsubscribe = subscribeErrorIds(received);
    console.error('boom');
    await settle();
    await settle();
    unsubscribe();
    expect(sent).toHaveLength(1);
    expect(printed).toHaveBeenCalledTimes(1);
    expect(received).not.toHaveBeenCalled();
  });
});

describe('error reporter sources', () => {
  it('records console.error with the message, the first error stack and the arguments as JSON', async () => {
    const error = new Error('broken thing');
    console.error('context:', error, 42);
    await settle();
    const [event] = sent[0].events;
    expect(event).toMatchObject({
      source: 'console.error',
      severity: 'error',
      platform: 'desktop',
      appVersion: '0.4.1',
      page: window.location.pathname + window.location.search,
      message: 'context: broken thing 42',
      stackTrace: error.stack,
      context: { userId: null, args: JSON.stringify(['context:', error, 42]) },
    });
    expect(event).not.toHaveProperty('name');
    expect(printed).toHaveBeenCalledWith('context:', error, 42);
  });

  it('leaves the arguments out of the context when they cannot be written as JSON', async () => {
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    console.error('cycle', loop);
    await settle();
    expect(sent[0].events[0].context).toEqual({ userId: null });
    expect(sent[0].events[0].message).toBe('cycle Unknown error');
  });

  it('prints a "Failed to fetch" error without sending it', async () => {
    console.error(new TypeError('Failed to fetch'));
    await settle();
    expect(sent).toHaveLength(0);
    expect(printed).toHaveBeenCalledTimes(1);
  });

  it('records a broken image as a resource error naming the tag and the URL', async () => {
    const image = document.createElement('img');
    image.src = 'http://localhost/missing.png';
    document.body.appendChild(image);
    image.dispatchEvent(new Event('error'));
    image.remove();
    await settle();
    expect(sent[0].events[0]).toMatchObject({
      source: 'resource-error',
      message: 'Resource failed to load: <img> http://localhost/missing.png',
      context: { userId: null, tag: 'IMG', src: 'http://localhost/missing.png' },
    });
  });

  it('records a stylesheet link that failed by its href', async () => {
    const link = document.createElement('link');
    link.href = 'http://localhost/gone.css';
    document.head.appendChild(link);
    link.dispatchEvent(new Event('error'));
    link.remove();
    await settle();
    expect(sent[0].events[0].message).toBe('Resource failed to load: <link> http://localhost/gone.css');
  });

  it('records a window error with its place in the script', async () => {
    const error = new RangeError('index out of range');
    window.dispatchEvent(
      new ErrorEvent('error', { message: 'Uncaught RangeError', error, filename: 'app.js', lineno: 3, colno: 7 }),
    );
    await settle();
    expect(sent[0].events).toEqual([
      expect.objectContaining({
        source: 'window.onerror',
        name: 'RangeError',
        message: 'Uncaught RangeError',
        stackTrace: error.stack,
        context: { userId: null, filename: 'app.js', lineno: 3, colno: 7 },
      }),
    ]);
  });

  it('records an unhandled rejection by the description of its reason', async () => {
    const event = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(event, 'reason', { value: { name: 'QuotaError', stack: 'at save', code: 22 } });
    window.dispatchEvent(event);
    await settle();
    expect(sent[0].events[0]).toMatchObject({
      source: 'unhandledrejection',
      name: 'QuotaError',
      stackTrace: 'at save',
      message: '{"name":"QuotaError","stack":"at save","code":22}',
    });
  });

  it('falls back to the platform "web" and restores the console when stopped', async () => {
    stop();
    start({ platform: '' });
    console.error('plain');
    await settle();
    expect(sent[0].events[0].platform).toBe('web');
    stop();
    expect(console.error).toBe(consoleBeforeStart);
    console.error('after stop');
    await settle();
    expect(sent).toHaveLength(1);
    start();
  });
});

describe('descriptions', () => {
  const named = new Error('');
  named.name = 'AbortError';
  const bare = new Error('');
  bare.name = '';
  it.each([
    ['a text', 'plain text', 'plain text', undefined],
    ['an error', new TypeError('bad type'), 'bad type', 'TypeError'],
    ['an error without message', named, 'AbortError', 'AbortError'],
    ['an error without message or name', bare, 'Error', ''],
    ['an object', { name: 'Custom', n: 1 }, '{"name":"Custom","n":1}', 'Custom'],
    ['a number', 7, '7', undefined],
    ['null', null, 'null', undefined],
    ['undefined', undefined, 'Unknown error', undefined],
    ['a bigint', 10n, 'Unknown error', undefined],
  ])('%s', (_, value, description, name) => {
    expect(describeValue(value)).toBe(description);
    expect(errorName(value)).toBe(name);
  });

  it('takes the stack of an error or a text "stack" property only', () => {
    const error = new Error('x');
    expect(errorStack(error)).toBe(error.stack);
    expect(errorStack({ stack: 'at line 1' })).toBe('at line 1');
    expect(errorStack({ stack: 5 })).toBeUndefined();
    expect(argumentsJson([1, 'a'])).toBe('[1,"a"]');
  });
});

describe('network-failure filter', () => {
  it.each([
    ['TypeError: Failed to fetch', true],
    ['networkerror when attempting to fetch resource.', true],
    ['Load failed', true],
    ['The network connection was lost.', true],
    ['net::ERR_NETWORK_CHANGED', true],
    ['net::err_internet_disconnected', true],
    ['read ECONNRESET', true],
    ['getaddrinfo ENOTFOUND host', true],
    ['connect ETIMEDOUT', true],
    ['Request aborted', true],
    ['Cannot read properties of undefined', false],
    ['Failed to load module', false],
  ])('%s → %s', (message, filtered) => {
    expect(isNetworkFailure(message)).toBe(filtered);
  });
});

describe('detectPlatform', () => {
  it.each([
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/126 Mobile Safari/537.36', 5, 'android'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15', 5, 'ios'],
    ['Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X)', 5, 'ios'],
    ['Mozilla/5.0 (iPod touch; CPU iPhone OS 12_0 like Mac OS X)', 5, 'ios'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/17.5 Safari', 5, 'ios'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/17.5 Safari', 0, 'desktop'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/126', 0, 'desktop'],
    ['Mozilla/5.0 (X11; Linux x86_64) Chrome/126', 0, 'desktop'],
    ['mozilla/5.0 (x11; linux x86_64)', 0, 'desktop'],
    ['curl/8.5.0', 0, 'web'],
    ['', 0, 'web'],
  ])('%s with %i touch points → %s', (agent, touchPoints, platform) => {
    expect(detectPlatform(agent, touchPoints)).toBe(platform);
  });
});
