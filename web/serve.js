// A small static web server for the built site: `node web/serve.js DIR [PORT] [HOST]`.
// Prints "serving http://HOST:PORT/" once it listens. For trying the game and for the browser tests;
// real hosting is any static host over HTTPS (see the README).
// A file with a `.br` or `.gz` copy beside it is sent as that copy to a browser that takes it, as a
// static host set up as the README says would; a range (the rest of a download that was cut, which
// the browser asks for from what its cache kept) is of the bytes that encoding sends.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const crypto = require('crypto');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.wasm': 'application/wasm', '.data': 'application/octet-stream',
  '.png': 'image/png', '.txt': 'text/plain; charset=utf-8',
};

const readOrNull = (file) => new Promise((resolve) => fs.readFile(file, (err, body) => resolve(err ? null : body)));

// The encoding a browser asks for, of those that have a copy on disk no older than the file (a
// file built again without its copies is sent as it is): brotli first, then gzip.
async function precompressed(file, accepted) {
  const made = fs.statSync(file).mtimeMs;
  for (const [coding, ext] of [['br', '.br'], ['gzip', '.gz']]) {
    if (!new RegExp('\\b' + coding + '\\b').test(accepted)) continue;
    let copy;
    try {
      copy = fs.statSync(file + ext);
    } catch (e) {
      continue;
    }
    const body = copy.mtimeMs >= made ? await readOrNull(file + ext) : null;
    if (body) return { coding, body };
  }
  return null;
}

// `bytes=FROM-` or `bytes=FROM-TO` of a file of `size` bytes, or null for anything else (then the
// whole file is sent).
function byteRange(header, size) {
  const m = /^bytes=(\d+)-(\d*)$/.exec(header || '');
  if (!m) return null;
  const from = Number(m[1]);
  const to = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
  return from <= to ? [from, to] : null;
}

// `options.respond(req, res, name, status, headers, body)` may take over the answer (the browser
// tests cut or stall it); it returns true when it has.
function serve(root, port, host, onListening, options = {}) {
  root = path.resolve(root);
  const server = http.createServer(async (req, res) => {
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch (e) {
      res.writeHead(400).end();
      return;
    }
    // The page checks that the network answers by asking its score service's health path, which is
    // this origin when the page names no other: the static server answers for a host that is up.
    if (name === '/healthz') {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
      res.end(req.method === 'HEAD' ? undefined : '{"status":"ok"}');
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep) || (req.method !== 'GET' && req.method !== 'HEAD')) {
      res.writeHead(404).end();
      return;
    }
    const send = (status, headers, body) => {
      if (options.respond && options.respond(req, res, name, status, headers, body)) return;
      res.writeHead(status, headers);
      res.end(req.method === 'HEAD' ? undefined : body);
    };
    let body = await readOrNull(file);
    if (!body) {
      send(404, { 'Content-Type': 'text/plain' }, 'not found\n');
      return;
    }
    const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                      'Cache-Control': 'no-cache', 'Accept-Ranges': 'bytes', Vary: 'Accept-Encoding' };
    const accepted = req.headers['accept-encoding'] || '';
    const copy = await precompressed(file, accepted);
    if (copy) {
      body = copy.body;
      headers['Content-Encoding'] = copy.coding;
    } else if (/\bgzip\b/.test(accepted) && !/^image\//.test(headers['Content-Type'])) {
      body = zlib.gzipSync(body, { level: 6 });
      headers['Content-Encoding'] = 'gzip';
    }
    // Kept by the browser, but checked each time: an unchanged file is answered without its body.
    // The tag is of the bytes sent, so each encoding has its own, and a range is of those bytes.
    const etag = '"' + crypto.createHash('sha1').update(body).digest('hex') + '"';
    headers.ETag = etag;
    if (req.headers['if-none-match'] === etag) {
      send(304, headers);
      return;
    }
    const range = byteRange(req.headers.range, body.length);
    if (range && (!req.headers['if-range'] || req.headers['if-range'] === etag)) {
      headers['Content-Range'] = `bytes ${range[0]}-${range[1]}/${body.length}`;
      body = body.subarray(range[0], range[1] + 1);
      headers['Content-Length'] = body.length;
      send(206, headers, body);
      return;
    }
    headers['Content-Length'] = body.length;
    send(200, headers, body);
  });
  server.listen(port, host, () => onListening(server));
  return server;
}

module.exports = { serve };

if (require.main === module) {
  const [dir, port = '8000', host = '127.0.0.1'] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node web/serve.js DIR [PORT] [HOST]');
    process.exit(2);
  }
  serve(dir, Number(port), host, (s) => console.log(`serving http://${host}:${s.address().port}/`));
}
