// A TCP forwarder in front of the server, for the network of one device: a
// browser that talks to the forwarder's port can have its link stall (no
// byte goes either way, the connections stay open, as for a laptop whose lid
// was shut) or go down (every connection reset, new ones refused, as for a
// network that is gone), and come back.
import net from 'node:net';

export async function startForwarder(targetPort) {
  let mode = 'open';
  const pairs = new Set();

  const connectUpstream = (pair) => {
    const upstream = net.connect(targetPort, '127.0.0.1');
    pair.upstream = upstream;
    upstream.on('error', () => pair.client.destroy());
    upstream.on('close', () => pair.client.destroy());
    // By hand rather than pipe(): a pipe resumes a source it paused itself.
    pair.client.on('data', (chunk) => upstream.write(chunk));
    upstream.on('data', (chunk) => pair.client.write(chunk));
    if (mode === 'stalled') upstream.pause();
  };

  const server = net.createServer((client) => {
    if (mode === 'down') {
      client.resetAndDestroy();
      return;
    }
    const pair = { client, upstream: null };
    pairs.add(pair);
    client.on('error', () => pair.upstream?.destroy());
    client.on('close', () => {
      pair.upstream?.destroy();
      pairs.delete(pair);
    });
    // A connection made during a stall is taken and then held: its request
    // reaches the server only when the link comes back.
    if (mode === 'stalled') client.pause();
    else connectUpstream(pair);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;

  return {
    port,
    base: `http://127.0.0.1:${port}`,
    // Nothing moves any more; every socket stays open.
    stall() {
      mode = 'stalled';
      for (const pair of pairs) {
        pair.client.pause();
        pair.upstream?.pause();
      }
    },
    // Every connection is reset, and new ones are until the link comes back.
    down() {
      mode = 'down';
      for (const pair of pairs) {
        pair.client.resetAndDestroy();
        pair.upstream?.destroy();
      }
      pairs.clear();
    },
    restore() {
      mode = 'open';
      for (const pair of pairs) {
        if (!pair.upstream) connectUpstream(pair);
        pair.client.resume();
        pair.upstream.resume();
      }
    },
    async stop() {
      for (const pair of pairs) {
        pair.client.destroy();
        pair.upstream?.destroy();
      }
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
