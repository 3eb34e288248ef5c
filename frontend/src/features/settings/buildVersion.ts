export interface BuildVersion {
  version: string;
  hash: string;
  dirty: boolean;
}

// "1.2.0-abc123dirty" is version 1.2.0, hash abc123, dirty; "0.4.1" is a
// hash alone.
export function parseBuildVersion(text: string | null | undefined): BuildVersion | null {
  if (!text) return null;
  const pieces = text.split('-');
  const hash = pieces[pieces.length - 1].replaceAll('dirty', '');
  return { version: pieces.slice(0, -1).join('-'), hash, dirty: text.includes('dirty') };
}

export interface AboutRow {
  title: string;
  description?: string;
  value: string;
}

export function aboutRows(clientText: string, serverText: string | null | undefined): AboutRow[] {
  const client = parseBuildVersion(clientText);
  const server = parseBuildVersion(serverText);
  const serverValue = serverText || '...';
  if (client && server && client.hash === server.hash && client.version === server.version) {
    return [
      {
        title: 'Version',
        description: 'Client and server are fully in sync',
        value: `${client.version} (${client.hash}${client.dirty ? '-dirty' : ''})`,
      },
    ];
  }
  if (client && server && client.hash === server.hash) {
    return [
      { title: 'Client Version', value: clientText },
      { title: 'Server Version', value: serverValue },
    ];
  }
  return [
    { title: 'Client Version', description: 'Built from a different commit than the server', value: clientText },
    { title: 'Server Version', description: 'Running a different build than the frontend', value: serverValue },
  ];
}
