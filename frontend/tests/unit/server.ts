import { setupServer } from 'msw/node';

// The mocked HTTP side of every unit test; each test adds its own handlers.
export const server = setupServer();
