// The canvas's resize to a new drawing ratio, on its own, on the phone screen (844 x 390 at pixel
// ratio 3) with the CPU slowed (DevTools' Emulation.setCPUThrottlingRate, 6x unless told), seed 3.
// Two ways in, each in a fresh profile:
// - `kept`: the page's storage holds ratio 3 for this phone, as a session that kept the device's
//   ratio leaves it: no trial in the menu; a free run lowers the ratio and the still after-run
//   screen takes it (the resize the pages before the trial had too).
// - `first`: a first visit: the page tries its ratio on the menu before any run (a page from before
//   the trial takes none there: the walk goes on into the run as `kept` does).
// A `PerformanceObserver` collects every long task (over 50 ms); a watcher notes each change of
// `tolvex.drawingRatio()` on the frame that shows it, and the longest task that began in the 400 ms
// before is that resize's figure. Prints one JSON line per way in: the ratios taken, each resize's
// longest task (0: none over 50 ms) and the scene it was taken on.
// Usage: node bench/web/resize.js [SITE_DIR] [RATE] [first|kept|both] [PROFILE_JSON]   (after make web,
// npm ci in tests/web)
'use strict';
const path = require('path');
if (process.argv[2]) process.env.TOLVEX_SITE = path.resolve(process.argv[2]);
const s = require('../../tests/web/support.js');
const { startProfile, writeProfile } = require('./profile.js');

const rate = Number(process.argv[3] || 6);
const ways = (process.argv[4] || 'both') === 'both' ? ['first', 'kept'] : [process.argv[4]];

async function walk(browser, url, way) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.faults = [];
  page.on('pageerror', (e) => page.faults.push(e.message));
  await page.emulate({ viewport: s.phone, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile Safari/537.36' });
  if (way === 'kept') {
    await page.evaluateOnNewDocument(() => localStorage.setItem('tolvex-drawing-ratio',
      JSON.stringify({ ratio: 3, deviceRatio: 3, screenLong: 844, screenShort: 390 })));
  }
  await page.evaluateOnNewDocument(() => {
    window.resizes = { tasks: [], changes: [] };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.resizes.tasks.push({ start: e.startTime, ms: e.duration });
    }).observe({ type: 'longtask', buffered: true });
  });
  await s.gotoGame(page, url + '?seed=3');
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setCPUThrottlingRate', { rate });
  await page.evaluate(() => {
    let last = window.devicePixelRatio;
    (function look() {
      const r = window.devicePixelRatio;
      if (r !== last) {
        window.resizes.changes.push({ from: last, to: r, at: performance.now(), scene: window.tolvex.scene() });
        last = r;
      }
      requestAnimationFrame(look);
    })();
  });
  const frames = async (n) => {
    const target = (await page.evaluate(() => window.tolvex.frame())) + n;
    await page.waitForFunction((t) => window.tolvex.frame() >= t, { timeout: 300000, polling: 100 }, target);
  };
  // The menu for 20 s of game time: long enough for what it readies ahead and a trial at 6x.
  await frames(600);
  await s.tapOn(page, 'images/buttons/play.png');
  await page.waitForFunction(() => window.tolvex.scene() === 'selectgame', { timeout: 120000, polling: 100 });
  await frames(20);
  await s.tap(page, 240, 110); // free mode
  await page.waitForFunction(() => window.tolvex.scene() === 'play', { timeout: 120000, polling: 100 });
  // With PROFILE_JSON, Chrome's CPU profile from the run's start on, for bench/web/busy-stretches.js.
  const profileTo = process.argv[5];
  const t0 = profileTo ? await startProfile(cdp, page) : 0;
  await page.waitForFunction(() => window.tolvex.scene().startsWith('after'), { timeout: 600000, polling: 200 });
  await frames(150); // 5 s on the still after-run screen
  const r = await page.evaluate(() => window.resizes);
  if (profileTo) {
    const changes = r.changes.map((c) => ({ to: `${c.scene} at ${c.to}`, at: c.at }));
    await writeProfile(cdp, profileTo, t0, { changes });
  }
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  await context.close();
  if (page.faults.length) throw new Error(`the page failed: ${page.faults}`);
  return r.changes.map((c) => ({
    from: c.from, to: c.to, scene: c.scene,
    longestTaskMs: Math.round(r.tasks.filter((t) => t.start > c.at - 400 && t.start <= c.at).reduce((m, t) => Math.max(m, t.ms), 0)),
    // Every long task within 1 s either side: [start from the change shown, ms].
    near: r.tasks.filter((t) => Math.abs(t.start - c.at) < 1000).map((t) => [Math.round(t.start - c.at), Math.round(t.ms)]),
  }));
}

(async () => {
  const site = await s.startSite();
  const browser = await s.launch();
  for (const way of ways) {
    console.log(JSON.stringify({ way, cpuSlowdown: rate, resizes: await walk(browser, site.url, way) }));
  }
  await browser.close();
  site.server.close();
})().catch((e) => { console.error(e); process.exit(1); });
