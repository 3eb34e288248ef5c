import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import type { Plugin } from 'vite';

// The service worker is copied from public/ as it is; after the build, this
// writes the list of every file the build produced into its copy, so that the
// worker can keep all of them for offline use when it installs.
export const buildFilesMarker = '/* build files */ []';
export const workerFile = 'sw.js';

// Every file under dir as a root path ("/assets/index-abc.js"), sorted; the
// worker itself is left out (the browser keeps it on its own).
export function listBuildFiles(dir: string): string[] {
  const found: string[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else found.push('/' + relative(dir, path).split(sep).join('/'));
    }
  };
  walk(dir);
  return found.filter((path) => path !== `/${workerFile}`).sort();
}

export function injectBuildFiles(workerSource: string, files: string[]): string {
  const at = workerSource.indexOf(buildFilesMarker);
  if (at < 0 || workerSource.indexOf(buildFilesMarker, at + 1) >= 0) {
    throw new Error(`${workerFile} must hold "${buildFilesMarker}" exactly once`);
  }
  return workerSource.replace(buildFilesMarker, JSON.stringify(files));
}

export function precacheListPlugin(): Plugin {
  let outDir = 'dist';
  return {
    name: 'auralcrate-precache-list',
    apply: 'build',
    configResolved(config) {
      outDir = config.build.outDir.startsWith('/') ? config.build.outDir : join(config.root, config.build.outDir);
    },
    closeBundle() {
      const worker = join(outDir, workerFile);
      writeFileSync(worker, injectBuildFiles(readFileSync(worker, 'utf8'), listBuildFiles(outDir)));
    },
  };
}
