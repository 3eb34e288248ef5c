import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { buildFilesMarker, injectBuildFiles, listBuildFiles } from '../../tools/precacheList';

let dir = '';
afterEach(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
  dir = '';
});

describe('the build file list of the service worker', () => {
  it('lists every built file as a root path, the worker itself left out', () => {
    dir = mkdtempSync(join(tmpdir(), 'precache-'));
    for (const file of ['index.html', 'sw.js', 'manifest.webmanifest', 'assets/index-a.js', 'assets/LoginPage-b.js', 'icons/icon-192.png']) {
      mkdirSync(join(dir, file, '..'), { recursive: true });
      writeFileSync(join(dir, file), 'x');
    }
    expect(listBuildFiles(dir)).toEqual([
      '/assets/LoginPage-b.js',
      '/assets/index-a.js',
      '/icons/icon-192.png',
      '/index.html',
      '/manifest.webmanifest',
    ]);
  });

  it('writes the list into the worker in place of its marker', () => {
    expect(injectBuildFiles(`const files = ${buildFilesMarker};`, ['/a.js', '/b "c".css'])).toBe(
      'const files = ["/a.js","/b \\"c\\".css"];',
    );
  });

  it.each([
    ['no marker', 'const files = [];'],
    ['two markers', `${buildFilesMarker}; ${buildFilesMarker}`],
  ])('refuses a worker with %s', (_, source) => {
    expect(() => injectBuildFiles(source, ['/a.js'])).toThrow(/exactly once/);
  });

  it('finds its marker in the worker the build copies', () => {
    const worker = readFileSync(join(__dirname, '../../public/sw.js'), 'utf8');
    expect(() => injectBuildFiles(worker, [])).not.toThrow();
  });
});
