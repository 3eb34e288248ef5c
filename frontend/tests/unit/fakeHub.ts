import { http, HttpResponse } from 'msw';
import type { PlaybackSession, PlaybackState } from '../../src/features/sync/sessionTypes';

// A small stand-in for the server's playback hub with its command rules, and
// an EventSource that it pushes snapshots through.

type Request = {
  deviceId: string;
  deviceName?: string;
  revision?: number;
  command: string;
  ackCommandId?: number;
  position?: number;
  volume?: number;
  muted?: boolean;
  state?: PlaybackState;
};

export function defaultState(): PlaybackState {
  return {
    isPlaying: false,
    queue: [],
    queueIndex: -1,
    shuffle: false,
    autoplay: 0,
    currentTime: 0,
    duration: 0,
    volume: 0.7,
    muted: false,
  };
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const copy = <T>(value: T): T => (value === undefined ? value : JSON.parse(JSON.stringify(value)));

export class FakeHub {
  session: PlaybackSession = { userId: 'u1', revision: 0, updatedAt: 1000, state: defaultState() };
  devices = new Map<string, string>();
  streams = new Set<FakeEventSource>();
  requests: Request[] = [];
  now = () => Math.floor(Date.now() / 1000);

  snapshot(): PlaybackSession {
    const snap = copy(this.session);
    if (this.devices.size > 0) snap.devices = [...this.devices].map(([id, name]) => ({ id, name, lastSeen: 0 }));
    return snap;
  }

  publish(snap = this.snapshot()) {
    for (const stream of this.streams) stream.push(snap);
  }

  connect(stream: FakeEventSource) {
    if (stream.closed) return;
    this.streams.add(stream);
    stream.onopen?.();
    const id = stream.url.searchParams.get('deviceId') ?? '';
    if (id) this.devices.set(id, stream.url.searchParams.get('deviceName') ?? '');
    this.publish();
  }

  apply(request: Request): PlaybackSession {
    this.requests.push(copy(request));
    if (!this.devices.has(request.deviceId) || request.deviceName) {
      this.devices.set(request.deviceId, request.deviceName ?? this.devices.get(request.deviceId) ?? '');
    }
    const s = this.session;
    if (!s.activeDeviceId) s.activeDeviceId = request.deviceId;
    let changed = false;
    const fromActive = s.activeDeviceId === request.deviceId;
    if (request.command === 'transfer') {
      if (!fromActive || s.pendingCommand) {
        if (request.state) s.state = copy(request.state);
        s.activeDeviceId = request.deviceId;
        s.sourceDeviceId = request.deviceId;
        delete s.pendingCommand;
        changed = true;
      }
    } else if (request.command === 'sync') {
      const stale = (request.revision ?? 0) > 0 && (request.revision ?? 0) < s.revision;
      if (!stale && fromActive) {
        let did = false;
        if (request.state && !same(request.state, s.state)) {
          s.state = copy(request.state);
          did = true;
        }
        if ((request.ackCommandId ?? 0) > 0 && s.pendingCommand && s.pendingCommand.id <= (request.ackCommandId ?? 0)) {
          delete s.pendingCommand;
          did = true;
        }
        if (did) {
          s.sourceDeviceId = request.deviceId;
          changed = true;
        }
      }
    } else if (fromActive) {
      const next = copy(request.state ?? s.state);
      if (request.command === 'play') next.isPlaying = true;
      if (request.command === 'pause') next.isPlaying = false;
      if (!same(next, s.state) || s.pendingCommand) {
        s.state = next;
        delete s.pendingCommand;
        s.sourceDeviceId = request.deviceId;
        changed = true;
      }
    } else {
      const pending = {
        id: s.revision + 1,
        sourceDeviceId: request.deviceId,
        command: request.command,
        ...(request.state ? { state: copy(request.state) } : {}),
        ...(request.position !== undefined ? { position: request.position } : {}),
        ...(request.volume !== undefined ? { volume: request.volume } : {}),
        ...(request.muted !== undefined ? { muted: request.muted } : {}),
      };
      const { id: _a, ...a } = pending;
      const { id: _b, ...b } = s.pendingCommand ?? { id: 0 };
      if (!s.pendingCommand || !same(a, b)) {
        s.pendingCommand = pending;
        s.sourceDeviceId = request.deviceId;
        changed = true;
      }
    }
    if (changed) {
      s.updatedAt = this.now();
      s.revision += 1;
    }
    const snap = this.snapshot();
    if (changed) this.publish(snap);
    return snap;
  }

  handlers() {
    return [
      http.get('*/api/playback/session', () => HttpResponse.json(this.snapshot())),
      http.post('*/api/playback/commands', async ({ request }) =>
        HttpResponse.json(this.apply((await request.json()) as Request)),
      ),
    ];
  }
}

export class FakeEventSource {
  static hub: FakeHub | null = null;
  static opened: FakeEventSource[] = [];
  url: URL;
  withCredentials: boolean;
  closed = false;
  onmessage: ((event: MessageEvent<string>) => void) | null = null;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;

  constructor(url: string, init?: { withCredentials?: boolean }) {
    this.url = new URL(url, 'http://localhost');
    this.withCredentials = !!init?.withCredentials;
    FakeEventSource.opened.push(this);
    const hub = FakeEventSource.hub;
    if (hub) queueMicrotask(() => hub.connect(this));
  }

  push(value: unknown) {
    this.pushText(JSON.stringify(value));
  }

  pushText(data: string) {
    if (this.closed) return;
    this.onmessage?.(new MessageEvent('message', { data }));
  }

  fail() {
    this.onerror?.();
  }

  close() {
    this.closed = true;
    FakeEventSource.hub?.streams.delete(this);
  }
}
