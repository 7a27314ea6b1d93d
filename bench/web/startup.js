// Time from navigation to the first menu frame in headless chromium on loopback: five cold starts
// (a fresh profile each: nothing cached) and five warm ones (the same profile reloaded, the service
// worker answering), then the frame pacing of a stretch of the menu. Prints medians.
// Usage: node bench/web/startup.js [SITE_DIR]   (after make web and npm ci in tests/web)
'use strict';
const path = require('path');
// Before the test support is loaded: it reads the site's folder once.
if (process.argv[2]) process.env.TOLVEX_SITE = path.resolve(process.argv[2]);
const s = require('../../tests/web/support.js');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function timeToReady(page, url, reload) {
  const t0 = Date.now();
  await s.gotoGame(page, url, reload);
  return Date.now() - t0;
}

(async () => {
  const site = await s.startSite();
  const browser = await s.launch();
  const cold = [];
  const warm = [];
  for (let i = 0; i < 5; i++) {
    const { context, page } = await s.openGame(browser, site.url);
    await context.close();
    const c = await browser.createBrowserContext();
    const p = await c.newPage();
    await p.emulate({ viewport: s.phone });
    cold.push(await timeToReady(p, site.url, false));
    await p.evaluate(() => navigator.serviceWorker.ready);
    warm.push(await timeToReady(p, site.url, true));
    await c.close();
  }
  // Frame pacing: the time between drawn frames over 600 game frames (20 s) of the menu.
  const { context, page } = await s.openGame(browser, site.url);
  const gaps = await page.evaluate(() => new Promise((resolve) => {
    const seen = [];
    let last = window.tolvex.frame();
    let lastT = performance.now();
    const start = last;
    (function look() {
      const f = window.tolvex.frame();
      const t = performance.now();
      if (f !== last) {
        seen.push(t - lastT);
        last = f;
        lastT = t;
      }
      if (f - start >= 600) resolve({ gaps: seen, frames: f - start });
      else requestAnimationFrame(look);
    })();
  }));
  await context.close();
  const sorted = gaps.gaps.sort((a, b) => a - b);
  console.log(JSON.stringify({
    coldMs: cold, coldMedianMs: median(cold), warmMs: warm, warmMedianMs: median(warm),
    drawnFrameGapP50Ms: sorted[Math.floor(sorted.length * 0.5)], drawnFrameGapP99Ms: sorted[Math.floor(sorted.length * 0.99)],
  }));
  await browser.close();
  site.server.close();
})();
