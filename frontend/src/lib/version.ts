// The client's own version, independent of the server's.
export const clientVersion = '0.4.1';
