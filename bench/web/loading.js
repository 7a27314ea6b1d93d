// Time from navigation to the page's loading screen (its first contentful paint) and to the first
// menu frame, in headless chromium on a phone screen, cold (a fresh profile: nothing cached) and
// warm (the same profile reloaded, the service worker answering), with the CPU slowed 1x, 4x and 6x,
// on loopback and on slow 4G (1.6 Mbit/s down, 750 kbit/s up, 150 ms latency, through DevTools).
// Five of each; prints every time and the medians, in ms. The menu's time is when the page's test
// hook first says a frame is drawn, looked at every animation frame, so an older build without a
// loading screen is timed the same way.
// Two builds or more, named by commas (`OLD_SITE,NEW_SITE`), take turns at every run, so they are
// compared on the same machine's load; each row then names its site.
// Usage: node bench/web/loading.js [SITE_DIR[,SITE_DIR...]] [RUNS] [NETWORK:CPU,...]   (after make web
// and npm ci in tests/web; e.g. `slow4g:4` for one case)
'use strict';
const os = require('os');
const path = require('path');
const dirs = (process.argv[2] || '').split(',').filter(Boolean).map((d) => path.resolve(d));
// Before the test support is loaded: it reads the site's folder once.
if (dirs.length) process.env.TOLVEX_SITE = dirs[0];
const s = require('../../tests/web/support.js');
const { serve } = require('../../web/serve.js');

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

// One cold start in a fresh profile, then the same profile reloaded once the offline copy is made.
async function coldAndWarm(url, conditions, cpu) {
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
  const cold = await start(page, url, false);
  await s.offlineCopy(page);
  const warm = await start(page, url, true);
  await context.close();
  return [cold, warm];
}

let browser;
(async () => {
  const runs = Number(process.argv[3] || 5);
  const only = process.argv[4] ? process.argv[4].split(',') : null;
  const sites = dirs.length < 2 ? [await s.startSite()] : await Promise.all(dirs.map((dir) => new Promise((resolve) =>
    serve(dir, 0, '127.0.0.1', (server) => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })))));
  browser = await s.launch();
  const results = [];
  for (const [network, conditions] of Object.entries(networks)) {
    for (const cpu of [1, 4, 6]) {
      if (only && !only.includes(`${network}:${cpu}`)) continue;
      const cold = sites.map(() => []);
      const warm = sites.map(() => []);
      const load = [os.loadavg()[0]];
      for (let i = 0; i < runs; i++) {
        for (const [k, site] of sites.entries()) {
          const [c, w] = await coldAndWarm(site.url, conditions, cpu);
          cold[k].push(c);
          warm[k].push(w);
        }
      }
      load.push(os.loadavg()[0]);
      for (const k of sites.keys()) {
        const row = { network, cpu, ...(sites.length > 1 ? { site: dirs[k] } : {}), loadAverage: load };
        for (const [kind, list] of [['cold', cold[k]], ['warm', warm[k]]]) {
          row[kind] = {
            loadingMs: list.map((r) => r.loadingMs), menuMs: list.map((r) => r.menuMs),
            loadingMedianMs: median(list.map((r) => r.loadingMs)), menuMedianMs: median(list.map((r) => r.menuMs)),
          };
        }
        console.log(JSON.stringify(row));
        results.push(row);
      }
    }
  }
  await browser.close();
  for (const site of sites) site.server.close();
})();
