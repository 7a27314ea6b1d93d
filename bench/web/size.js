// What a first visit downloads, counted at the server in the bytes it sends (compressed as served:
// brotli where the site has a copy, gzip otherwise): the page, the game's script, WebAssembly and data, and everything the service worker
// keeps for playing offline, until the worker controls the page. Prints each file's bytes and the
// sum, and fails when the sum is over the budget.
// Usage: node bench/web/size.js [SITE_DIR]   (after make web and npm ci in tests/web)
'use strict';
const path = require('path');
// Before the test support is loaded: it reads the site's folder once.
if (process.argv[2]) process.env.TOLVEX_SITE = path.resolve(process.argv[2]);
const s = require('../../tests/web/support.js');

const kBudgetBytes = 2200000;

(async () => {
  const site = await s.startSite();
  const sent = {};
  site.server.on('request', (req, res) => {
    // The server's handler writes its head later, once it has read the file.
    const writeHead = res.writeHead;
    res.writeHead = function (code, headers) {
      const name = new URL(req.url, 'http://x').pathname;
      const bytes = req.method === 'HEAD' ? 0 : Number((headers && headers['Content-Length']) || 0);
      sent[name] = [...(sent[name] || []), bytes];
      return writeHead.apply(this, arguments);
    };
  });
  const browser = await s.launch();
  const { context, page } = await s.openGame(browser, site.url);
  await s.offlineCopy(page);
  await s.frames(page, 30);
  await context.close();
  await browser.close();
  site.server.close();
  const total = Object.values(sent).flat().reduce((a, b) => a + b, 0);
  console.log(JSON.stringify({ files: sent, totalBytes: total, budgetBytes: kBudgetBytes }));
  if (total > kBudgetBytes) process.exit(1);
})();
