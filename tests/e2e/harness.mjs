// The browser tests' harness: the real server (tests/e2e/launcher) on a fresh
// database, Debian's chromium through playwright-core with a fresh profile per
// test, and helpers that prepare the server through its API.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const frontendDir = join(here, '..', '..', 'frontend');
const require = createRequire(join(frontendDir, 'package.json'));
const { chromium } = require('playwright-core');

export const artifactsDir = join(frontendDir, 'test-results');

function chromiumPath() {
  if (process.env.AURALCRATE_CHROMIUM) return process.env.AURALCRATE_CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

let forwardedCounter = 0;
// Loopback is a trusted proxy: without an address of its own every client
// would share one rate-limit window.
export function nextForwardedFor() {
  forwardedCounter += 1;
  return `10.${process.pid % 250}.${Math.floor(forwardedCounter / 250)}.${forwardedCounter % 250}`;
}

// A fresh server, or with { workDir, port } the same one again after a stop
// that kept its folder.
export async function startServer({ workDir: reuse, port: fixedPort } = {}) {
  const binary = process.env.AURALCRATE_E2E_SERVER;
  if (!binary) throw new Error('AURALCRATE_E2E_SERVER names no server program');
  const workDir = reuse ?? mkdtempSync(join(tmpdir(), 'auralcrate-e2e-'));
  const args = fixedPort ? [workDir, String(fixedPort)] : [workDir];
  const child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => (log += chunk));
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /listening (\d+)/.exec(out);
      if (found) resolve(Number(found[1]));
    });
    child.on('exit', (code) => reject(new Error(`server exited with ${code}: ${log}${out}`)));
  });
  const base = `http://127.0.0.1:${port}`;
  return {
    base,
    port,
    workDir,
    log: () => log,
    // Ends the process; keepFiles leaves the database for a restart.
    async stop({ keepFiles = false } = {}) {
      // A second stop (a test's own, then its cleanup's) must not write to
      // the pipe of a process that is gone.
      if (child.exitCode === null && child.signalCode === null) child.stdin.end();
      await new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        child.on('exit', () => {
          clearTimeout(timer);
          resolve();
        });
      });
      if (!keepFiles) rmSync(workDir, { recursive: true, force: true });
    },
  };
}

const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

// contextOptions reach playwright's context as they are (a phone's viewport,
// touch and user agent).
export async function openBrowser({ autoplay = false, contextOptions = {} } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'auralcrate-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: autoplay ? [...chromiumArgs, '--autoplay-policy=no-user-gesture-required'] : chromiumArgs,
    viewport: { width: 1280, height: 800 },
    extraHTTPHeaders: { 'X-Forwarded-For': nextForwardedFor() },
    ...contextOptions,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const consoleErrors = [];
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  return {
    context,
    page,
    consoleErrors,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// One test with its own server and browser; a failure keeps a screenshot.
// An uncaught error in the page fails the test too: routes that the server
// does not have yet answer 404, and the client must live with that.
export async function withServerAndBrowser(name, body) {
  const server = await startServer();
  const browser = await openBrowser();
  try {
    await body({ server, ...browser });
    if (browser.consoleErrors.length > 0) throw new Error(`errors in the page: ${browser.consoleErrors.join('; ')}`);
  } catch (error) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name.replace(/[^a-z0-9]+/gi, '-')}.png`);
    await browser.page.screenshot({ path: file, fullPage: true }).catch(() => {});
    throw new Error(`${error.message}\n(screenshot: ${file})\nserver log:\n${server.log()}`, { cause: error });
  } finally {
    await browser.close();
    await server.stop();
  }
}

// A client of the API outside the browser, with its own address and cookie.
export class ApiClient {
  constructor(base) {
    this.base = base;
    this.forwardedFor = nextForwardedFor();
    this.cookie = '';
  }

  async request(method, path, body) {
    const headers = { 'X-Forwarded-For': this.forwardedFor };
    if (this.cookie) headers.Cookie = this.cookie;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const response = await fetch(this.base + path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const setCookie = response.headers.get('set-cookie');
    const session = setCookie && /session=([^;]*)/.exec(setCookie);
    if (session) this.cookie = `session=${session[1]}`;
    const text = await response.text();
    let json;
    try {
      json = text ? JSON.parse(text) : undefined;
    } catch {
      json = undefined;
    }
    return { status: response.status, json, text };
  }

  async register(username, password = 'secret1') {
    const reply = await this.request('POST', '/api/auth/register', { username, password });
    if (reply.status !== 200) throw new Error(`register ${username}: ${reply.status} ${reply.text}`);
    return reply.json;
  }

  // Changes some settings and keeps the rest as the server has them.
  async setSettings(changes) {
    const current = await this.request('GET', '/api/admin/settings');
    if (current.status !== 200) throw new Error(`settings: ${current.status} ${current.text}`);
    const saved = await this.request('PUT', '/api/admin/settings', { ...current.json, ...changes });
    if (saved.status !== 200) throw new Error(`save settings: ${saved.status} ${saved.text}`);
  }
}

// A tagged tone (a second long unless told otherwise), made by ffmpeg.
export function makeTone(path, { title, artist, album, frequency = 440, seconds = 1 }) {
  mkdirSync(dirname(path), { recursive: true });
  execFileSync('ffmpeg', [
    '-nostdin', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}`,
    '-metadata', `title=${title}`, '-metadata', `artist=${artist}`, '-metadata', `album=${album}`,
    '-c:a', 'libmp3lame', '-b:a', '64k', path,
  ]);
}

// Puts tagged tones into a fresh unprocessed folder and ingests them through
// the administration API; resolves once the server lists them.
export async function ingestTones(admin, server, tones) {
  const root = join(server.workDir, 'media');
  const unprocessed = join(root, 'unprocessed');
  tones.forEach((tone, i) => makeTone(join(unprocessed, `tone-${i}.mp3`), { frequency: 300 + 40 * i, ...tone }));
  await admin.setSettings({
    unprocessedDir: unprocessed,
    processedDir: join(root, 'processed'),
    unprocessableDir: join(root, 'unprocessable'),
    musicbrainzEnabled: false,
    spotifyEnabled: false,
  });
  const started = await admin.request('POST', '/api/admin/process');
  if (started.status !== 200) throw new Error(`process: ${started.status} ${started.text}`);
  const deadline = Date.now() + 60_000;
  for (;;) {
    const count = await admin.request('GET', '/api/songs/count');
    if (count.json?.count >= tones.length) return;
    if (Date.now() > deadline) throw new Error(`ingest did not finish: ${count.text}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}
