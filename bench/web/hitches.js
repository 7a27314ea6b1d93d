// Hitches at the game's moments of change, on a mid-range phone: headless chromium with the CPU
// slowed 6x (DevTools' Emulation.setCPUThrottlingRate), the phone screen of the browser tests, a
// fixed seed. The page's PerformanceObserver collects every long task (over 50 ms); a watcher looks
// at the scene and the overlay on every drawn frame (through `tolvex.scene()`, not the far heavier
// dump, which would weigh on the very frames it looks at), and the longest task from the frame
// before a change to 1.5 s after it is that moment's figure. Where to tap is read from a dump taken
// well before each measured window. Prints one JSON object: moment -> longest task in ms (0: none
// over 50 ms), and the longest task outside every moment's window (`elsewhereMs`).
// With PROFILE_JSON, Chrome's CPU profile of the walk is written there too, for
// bench/web/busy-stretches.js to tell what each long task spent its time on.
// Usage: node bench/web/hitches.js [SITE_DIR] [RATE] [PROFILE_JSON]   (after make web and npm ci in
// tests/web)
'use strict';
const path = require('path');
// The site is read when the test support is loaded: name it first.
if (process.argv[2]) process.env.TOLVEX_SITE = path.resolve(process.argv[2]);
const s = require('../../tests/web/support.js');
const { startProfile, writeProfile } = require('./profile.js');

(async () => {
  const rate = Number(process.argv[3] || 6);
  const site = await s.startSite();
  const browser = await s.launch();
  const { context, page } = await s.openGame(browser, site.url + '?seed=3');
  const cdp = await page.createCDPSession();
  // Frames and scenes through the cheap hooks only.
  const frames = async (n) => {
    const target = (await page.evaluate(() => window.tolvex.frame())) + n;
    await page.waitForFunction((t) => window.tolvex.frame() >= t, { timeout: 120000, polling: 100 }, target);
  };
  const upTo = async (test) => {
    await page.waitForFunction(test, { timeout: 600000, polling: 100 });
    await frames(45); // the effect and what follows it
  };
  // Where a button is, read now; the tap comes after a pause so that this dump's task falls outside
  // the window measured.
  const placeOf = async (asset) => {
    const o = s.find(await s.dump(page), asset);
    if (!o) throw new Error(`nothing shows ${asset} on ${await page.evaluate(() => window.tolvex.scene())}`);
    await frames(15);
    return o;
  };
  const tapOn = async (asset) => {
    const o = await placeOf(asset);
    await s.tap(page, o.x, o.y);
  };

  // Past the start-up and the menu's idle seconds, in which the game readies what the next screens
  // show; neither is measured here.
  await frames(150);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate });
  const profileTo = process.argv[4];
  const profileStart = profileTo ? await startProfile(cdp, page) : 0;
  await page.evaluate(() => {
    window.hitches = { tasks: [], changes: [] };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.hitches.tasks.push({ start: e.startTime, ms: e.duration });
    }).observe({ type: 'longtask' });
    let last = '';
    let lastT = performance.now();
    (function look() {
      const now = window.tolvex.scene();
      const t = performance.now();
      if (now !== last) window.hitches.changes.push({ to: now, from: last, before: lastT, at: t });
      last = now;
      lastT = t;
      requestAnimationFrame(look);
    })();
  });
  await frames(30);

  await tapOn('images/buttons/play.png');
  await upTo(() => window.tolvex.scene() === 'selectgame');
  await frames(15);
  await s.tap(page, 240, 110); // free mode
  await upTo(() => window.tolvex.scene() === 'play');
  await s.tap(page, 480, 70); // the pause button
  await upTo(() => window.tolvex.scene() === 'play+diescreen');
  await s.tap(page, 290, 188); // resume
  await upTo(() => window.tolvex.scene() === 'play');
  await upTo(() => window.tolvex.scene() === 'afterplay');
  // The house advertisement may come up over it: closed by a tap.
  const ad = s.find(await s.dump(page), 'images/buttons/helpbackground.png');
  if (ad && ad.tap) {
    await frames(15);
    await s.tap(page, ad.x, ad.y);
    await frames(45);
  }
  await tapOn('images/buttons/menu.png');
  await upTo(() => window.tolvex.scene() === 'menu');
  await tapOn('images/buttons/store.png');
  await upTo(() => window.tolvex.scene() === 'shop');
  await tapOn('images/buttons/menu.png');
  await upTo(() => window.tolvex.scene() === 'menu');
  await tapOn('images/buttons/scores.png');
  await upTo(() => window.tolvex.scene() === 'mystats');

  const r = await page.evaluate(() => window.hitches);
  if (profileTo) {
    await writeProfile(cdp, profileTo, profileStart, r);
  }
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  await context.close();
  const figures = {};
  for (const c of r.changes.slice(1)) {
    const name = c.from === 'play' && c.to.startsWith('after') ? 'run end -> ' + c.to
      : c.to === 'play' && !c.from.startsWith('play') ? 'run start' : 'enter ' + c.to;
    const longest = r.tasks.filter((t) => t.start > c.before && t.start < c.at + 1500).reduce((m, t) => Math.max(m, t.ms), 0);
    figures[name] = Math.max(figures[name] || 0, Math.round(longest));
  }
  // What falls outside every moment: the menu's idle work, a still screen taking a new drawing
  // resolution (which waits for 2 s without glides, past these windows).
  const inAMoment = (t) => r.changes.slice(1).some((c) => t.start > c.before && t.start < c.at + 1500);
  const elsewhere = r.tasks.filter((t) => !inAMoment(t)).reduce((m, t) => Math.max(m, Math.round(t.ms)), 0);
  console.log(JSON.stringify({ cpuSlowdown: rate, longestTaskMs: figures, elsewhereMs: elsewhere, longTasks: r.tasks.length }));
  await browser.close();
  site.server.close();
})().catch((e) => { console.error(e); process.exit(1); });
