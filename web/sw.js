// Keeps every file of one build, so the game starts and plays with no network after one visit.
// Each build has its own cache, named by the build: a page is served wholly from the build it
// started with, and a new build's files are used only once every page of the old one is closed.
'use strict';

const BUILD = '@BUILD@';
const FILES = @FILES@;
const CACHE = 'tolvex-' + BUILD;

// Each file is checked with its server, so a copy from an older build is never kept; one this visit
// already fetched is not fetched again.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'no-cache' })))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith('tolvex-') && n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  // What the page asks past every cache (whether the score service answers) is the network's alone.
  if (req.cache === 'no-store') return;
  const url = new URL(req.url);
  if (req.method !== 'GET' || url.origin !== self.location.origin) return; // the score service is not ours to keep
  const scope = new URL(self.registration.scope);
  let name = url.pathname.startsWith(scope.pathname) ? url.pathname.slice(scope.pathname.length) : null;
  if (name === '') name = 'index.html';
  if (name === null || !FILES.includes(name)) return;
  if (name === 'config.json') {
    // The operator's setting: the network's when there is one, the kept copy otherwise.
    event.respondWith(fetch(req).catch(() => caches.open(CACHE).then((c) => c.match(name))));
    return;
  }
  event.respondWith(caches.open(CACHE).then((c) => c.match(name)).then((hit) => hit || fetch(req)));
});
