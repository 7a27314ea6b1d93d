// Frame pacing of a free run in headless chromium: from the menu into a free run, the player tapping
// about once a second to jump, for 1800 game frames (60 s of game time). Prints the game's steps
// per second of wall time, the frames drawn (window.tolvex.drawn(): at the game's frames and at the
// display's refreshes between them) and the time between drawn frames (p50, p99), as JSON.
// With MENU_S, the menu stands that many seconds first (where a first visit tries its drawing ratio).
// Usage: node bench/web/pacing.js [SITE_DIR] [MENU_S]   (after make web and npm ci in tests/web)
'use strict';
const path = require('path');
// The site is read when the test support is loaded: name it first.
if (process.argv[2]) process.env.TOLVEX_SITE = path.resolve(process.argv[2]);
const s = require('../../tests/web/support.js');

(async () => {
  const site = await s.startSite();
  const browser = await s.launch();
  const { context, page } = await s.openGame(browser, site.url);
  await s.frames(page, Math.round(Number(process.argv[3] || 0) * 30));
  await s.tapOn(page, 'images/buttons/play.png');
  await s.until(page, 'mode selection', (d) => d.scene === 'selectgame');
  await s.frames(page, 15);
  await s.tap(page, 240, 110);
  await s.until(page, 'a free run', (d) => d.scene === 'play' && d.run !== null);

  // Drawn frames are seen from the page's own animation callbacks; taps come from here meanwhile.
  await page.evaluate(() => {
    window.pacing = { gaps: [], startFrame: window.tolvex.frame(), startT: performance.now(), done: false };
    // A page from before drawn() drew once at each game frame and at no other time.
    const drawnSoFar = () => (window.tolvex.drawn ? window.tolvex.drawn() : window.tolvex.frame());
    let last = drawnSoFar();
    let lastT = window.pacing.startT;
    (function look() {
      const f = window.tolvex.frame();
      const drawn = drawnSoFar();
      const t = performance.now();
      if (drawn !== last) {
        window.pacing.gaps.push(t - lastT);
        last = drawn;
        lastT = t;
      }
      if (f - window.pacing.startFrame >= 1800) {
        window.pacing.frames = f - window.pacing.startFrame;
        window.pacing.wallMs = t - window.pacing.startT;
        window.pacing.done = true;
      } else {
        requestAnimationFrame(look);
      }
    })();
  });
  for (;;) {
    const done = await page.evaluate(() => window.pacing.done);
    if (done) break;
    const d = await s.dump(page);
    // Keep the run going: a jump about once a second, and a new run from the after-run screen.
    if (d.scene === 'play') await s.tap(page, 240, 200);
    else if (d.scene === 'afterplay') await s.tapOn(page, 'images/buttons/play.png');
    await s.frames(page, 30);
  }
  const r = await page.evaluate(() => window.pacing);
  await context.close();
  const sorted = r.gaps.sort((a, b) => a - b);
  console.log(JSON.stringify({
    gameFrames: r.frames, wallSeconds: +(r.wallMs / 1000).toFixed(2), stepsPerSecond: +(r.frames / (r.wallMs / 1000)).toFixed(2),
    drawnFrames: sorted.length, drawnFrameGapP50Ms: +sorted[Math.floor(sorted.length * 0.5)].toFixed(1),
    drawnFrameGapP99Ms: +sorted[Math.floor(sorted.length * 0.99)].toFixed(1),
  }));
  await browser.close();
  site.server.close();
})().catch((e) => { console.error(e); process.exit(1); });
