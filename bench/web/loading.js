// Time from navigation to the page's loading screen (its first contentful paint) and to the first
// menu frame, in headless chromium on a phone screen, cold (a fresh profile: nothing cached) and
// warm (the same profile reloaded, the service worker answering), with the CPU slowed 1x, 4x and 6x,
// on loopback and on slow 4G (1.6 Mbit/s down, 750 kbit/s up, 150 ms latency, through DevTools).
// Five of each; prints every time and the medians, in ms. The menu's time is when the page's test
// hook first says a frame is drawn, looked at every animation frame, so an older build without a
// loading screen is timed the same way.
// Usage: node bench/web/loading.js [SITE_DIR] [RUNS] [NETWORK:CPU,...]   (after make web and npm ci
// in tests/web; e.g. `slow4g:4` for one case)
'use strict';
const path = require('path');
// Before the test support is loaded: it reads the site's folder once.
if (process.argv[2]) process.env.TOLVEX_SITE = path.resolve(process.argv[2]);
const s = require('../../tests/web/support.js');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const networks = {
  loopback: null,
  slow4g: { offline: false, latency: 150, downloadThroughput: 200000, uploadThroughput: 93750 },
};

// Navigation start to the loading screen and to the menu, from the page's own clock.
async function start(page, url, reload) {
  if (reload) await page.reload({ waitUntil: 'domcontentloaded' });
  else await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction('window.tolvex !== undefined && window.tolvex.shown()', { timeout: 120000, polling: 50 });
  return page.evaluate(() => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    const menu = performance.getEntriesByName('tolvex-menu-seen')[0];
    return { loadingMs: Math.round(paint ? paint.startTime : NaN), menuMs: Math.round(menu ? menu.startTime : NaN) };
  });
}

(async () => {
  const runs = Number(process.argv[3] || 5);
  const only = process.argv[4] ? process.argv[4].split(',') : null;
  const site = await s.startSite();
  const browser = await s.launch();
  const results = [];
  for (const [network, conditions] of Object.entries(networks)) {
    for (const cpu of [1, 4, 6]) {
      if (only && !only.includes(`${network}:${cpu}`)) continue;
      const cold = [];
      const warm = [];
      for (let i = 0; i < runs; i++) {
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.emulate({ viewport: s.phone, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile Safari/537.36' });
        const cdp = await page.createCDPSession();
        await cdp.send('Network.enable');
        if (conditions) await cdp.send('Network.emulateNetworkConditions', conditions);
        await page.evaluateOnNewDocument(() => {
          (function look() {
            if (window.tolvex && window.tolvex.shown()) performance.mark('tolvex-menu-seen');
            else requestAnimationFrame(look);
          })();
        });
        await cdp.send('Emulation.setCPUThrottlingRate', { rate: cpu });
        cold.push(await start(page, site.url, false));
        await s.offlineCopy(page);
        warm.push(await start(page, site.url, true));
        await context.close();
      }
      const row = { network, cpu };
      for (const [kind, list] of [['cold', cold], ['warm', warm]]) {
        row[kind] = {
          loadingMs: list.map((r) => r.loadingMs), menuMs: list.map((r) => r.menuMs),
          loadingMedianMs: median(list.map((r) => r.loadingMs)), menuMedianMs: median(list.map((r) => r.menuMs)),
        };
      }
      console.log(JSON.stringify(row));
      results.push(row);
    }
  }
  await browser.close();
  site.server.close();
})();
