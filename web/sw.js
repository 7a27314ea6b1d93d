// Keeps every file of one build, so the game starts and plays with no network after one visit.
// Each build has its own cache, named by the build: a page is served wholly from the build it
// started with, and a new build's files are used only once every page of the old one is closed.
// A file the cache holds is always answered from it at once: a network that takes the request and
// never answers (a captive portal, one bar of signal) cannot hold up the start.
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

// The operator's setting is read from the kept copy and refreshed behind it for the next start.
function refresh(cache, req, name) {
  return fetch(req).then((r) => (r.ok ? cache.put(name, r) : null)).catch(() => null);
}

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
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(name).then((hit) => {
    if (!hit) return fetch(req);
    if (name === 'config.json') event.waitUntil(refresh(cache, req, name));
    return hit;
  })));
});
