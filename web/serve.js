// A small static web server for the built site: `node web/serve.js DIR [PORT] [HOST]`.
// Prints "serving http://HOST:PORT/" once it listens. For trying the game and for the browser tests;
// real hosting is any static host over HTTPS (see the README).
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

function serve(root, port, host, onListening) {
  root = path.resolve(root);
  const server = http.createServer((req, res) => {
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch (e) {
      res.writeHead(400).end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep) || (req.method !== 'GET' && req.method !== 'HEAD')) {
      res.writeHead(404).end();
      return;
    }
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      // Kept by the browser, but checked each time: an unchanged file is answered without its body.
      const etag = '"' + crypto.createHash('sha1').update(body).digest('hex') + '"';
      if (req.headers['if-none-match'] === etag) {
        res.writeHead(304, { ETag: etag, 'Cache-Control': 'no-cache' }).end();
        return;
      }
      const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                        'Cache-Control': 'no-cache', ETag: etag };
      if (/\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
        body = zlib.gzipSync(body, { level: 6 });
        headers['Content-Encoding'] = 'gzip';
      }
      headers['Content-Length'] = body.length;
      res.writeHead(200, headers);
      res.end(req.method === 'HEAD' ? undefined : body);
    });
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
