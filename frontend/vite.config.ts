/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { precacheListPlugin } from './tools/precacheList';

// The built tree is compiled into the server: hashed names under assets/, the
// entry script holding the libraries and the shell, one chunk per page.
export default defineConfig({
  plugins: [react(), precacheListPlugin()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 800,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/unit/setup.ts'],
    restoreMocks: true,
    // The suite runs beside the server's tests on machines with few cores:
    // a rendering test may wait long for its turn without being wrong.
    testTimeout: 30_000,
  },
});
