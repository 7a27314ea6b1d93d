// Drawing between the game's frames in headless chromium: for a phone screen of 844x390 at pixel
// ratio 1 and 3, and the CPU slowed 1x, 4x and 6x (DevTools' Emulation.setCPUThrottlingRate), a free
// run is watched for MEASURE_S seconds after SETTLE_S seconds of settling: frames drawn per second
// against the display's refreshes (the animation frames of an idle page before the settings, and of
// one beside the game at the same time: the refresh this machine delivers then), the 99th
// percentile of the time between drawn frames, the game's steps per second and the pixel ratio the
// page ended up drawing at. Then the cost of drawing between frames in the page
// (tolvex_bench_glide). Prints one JSON line per setting.
// Usage: node bench/web/glide.js [SITE_DIR] [MEASURE_S] [SETTLE_S]   (after make bench-web, npm ci in
// tests/web; SITE_DIR is the benchmarks' page, build-web/bench-site by default)
'use strict';
const path = require('path');
// The site is read when the test support is loaded: name it first.
process.env.TOLVEX_SITE = path.resolve(process.argv[2] || path.join(__dirname, '../../build-web/bench-site'));
const s = require('../../tests/web/support.js');

const measureS = Number(process.argv[3] || 10);
const settleS = Number(process.argv[4] || 8);

// From the menu into a free run, as the browser tests do.
async function startFreeRun(page) {
  await s.until(page, 'the menu', (d) => d.scene === 'menu');
  await s.tap(page, 90, 195);
  await s.until(page, 'mode selection', (d) => d.scene !== 'menu');
  await s.frames(page, 20);
  await s.tap(page, 240, 110);
  await s.until(page, 'the run', (d) => d.scene === 'play' && d.run && d.run.player);
}

// Keeps the run going for `seconds` of wall time: a jump about once a second, a new run if one ends.
// Every half second it notes the page's drawings and animation frames, and whether a run was on,
// so that the figures count the run only, not the after-run screen between two runs (drawn at the
// game's frames alone: nothing glides there).
async function keepRunning(page, seconds, marks) {
  const end = Date.now() + seconds * 1000;
  let lastJump = 0;
  while (Date.now() < end) {
    const d = await s.dump(page);
    if (marks) {
      marks.push(await page.evaluate((scene) => ({
        t: performance.now(), drawn: window.tolvex.drawn(), frame: window.tolvex.frame(),
        callbacks: window.glide.callbacks, inRun: scene === 'play',
      }), d.scene).catch(() => null));
    }
    if (d.scene === 'play' && Date.now() - lastJump > 1000) {
      await s.tap(page, 240, 200);
      lastJump = Date.now();
    } else if (d.scene === 'afterplay') await s.tapOn(page, 'images/buttons/play.png');
    await new Promise((r) => setTimeout(r, 500));
  }
}

// The page's animation frames per second with nothing to do: the display's refresh.
async function idleRefresh(browser) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setContent('<p>idle</p>');
  // A second to warm up, then four seconds counted.
  const hz = await page.evaluate(() => new Promise((resolve) => {
    let n = 0;
    let t0 = 0;
    (function f(t) {
      if (++n === 60) t0 = t;
      if (n === 300) resolve(240 / ((t - t0) / 1000));
      else requestAnimationFrame(f);
    })(performance.now());
  }));
  await context.close();
  return hz;
}

(async () => {
  const site = await s.startSite();
  const browser = await s.launch();
  const refreshHz = await idleRefresh(browser);
  for (const ratio of [1, 3]) {
    for (const cpu of [1, 4, 6]) {
      const { context, page } = await s.openGame(browser, site.url, { ...s.phone, deviceScaleFactor: ratio });
      await startFreeRun(page);
      const cdp = await page.createCDPSession();
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: cpu });
      await keepRunning(page, settleS, null);
      // Watched from the page's own animation frames.
      await page.evaluate(() => {
        const w = (window.glide = { gaps: [], callbacks: 0, done: false });
        let drawn = window.tolvex.drawn();
        let lastT = performance.now();
        (function look() {
          const t = performance.now();
          const d = window.tolvex.drawn();
          w.callbacks++;
          if (d !== drawn) {
            w.gaps.push([t, t - lastT]);
            drawn = d;
            lastT = t;
          }
          if (!w.done) requestAnimationFrame(look);
        })();
      });
      // Beside it, a page with nothing to do counts the animation frames the browser gives it meanwhile:
      // the display's refresh as this machine delivers it at the same moment.
      const idleContext = await browser.createBrowserContext();
      const idle = await idleContext.newPage();
      await idle.setContent('<p>idle</p>');
      await idle.evaluate(() => {
        window.count = 0;
        window.t0 = performance.now();
        (function f() { window.count++; requestAnimationFrame(f); })();
      });
      const marks = [];
      await keepRunning(page, measureS, marks);
      const idleHz = await idle.evaluate(() => window.count / ((performance.now() - window.t0) / 1000));
      await idleContext.close();
      const gaps = await page.evaluate(() => {
        window.glide.done = true;
        return window.glide.gaps;
      });
      // Only the half seconds that began and ended in a run.
      let seconds = 0, drawn = 0, callbacks = 0, frames = 0;
      const inRun = [];
      for (let i = 1; i < marks.length; i++) {
        const a = marks[i - 1], b = marks[i];
        if (!a || !b || !a.inRun || !b.inRun) continue;
        seconds += (b.t - a.t) / 1000;
        drawn += b.drawn - a.drawn;
        callbacks += b.callbacks - a.callbacks;
        frames += b.frame - a.frame;
        inRun.push([a.t, b.t]);
      }
      const runGaps = gaps.filter(([t]) => inRun.some(([a, b]) => t > a && t <= b)).map(([, g]) => g).sort((x, y) => x - y);
      const r = {
        seconds, drawnPerSecond: drawn / seconds, callbacksPerSecond: callbacks / seconds, stepsPerSecond: frames / seconds,
        gapP50: runGaps[Math.floor(runGaps.length * 0.5)], gapP99: runGaps[Math.floor(runGaps.length * 0.99)],
        drawingRatio: await page.evaluate(() => window.tolvex.drawingRatio()),
      };
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
      await cdp.detach();
      if (page.faults.length) throw new Error(`the page failed: ${page.faults}`);
      console.log(JSON.stringify({
        pixelRatio: ratio, cpu, refreshHz: +refreshHz.toFixed(1), drawnPerSecond: +r.drawnPerSecond.toFixed(1),
        drawnOfRefresh: +(r.drawnPerSecond / refreshHz).toFixed(3), animationFramesPerSecond: +r.callbacksPerSecond.toFixed(1),
        idlePageHz: +idleHz.toFixed(1), drawnOfIdlePage: +(r.drawnPerSecond / idleHz).toFixed(3),
        drawnGapP50Ms: +r.gapP50.toFixed(1), drawnGapP99Ms: +r.gapP99.toFixed(1),
        stepsPerSecond: +r.stepsPerSecond.toFixed(2), drawingRatio: r.drawingRatio, secondsInRun: +r.seconds.toFixed(1),
      }));
      await context.close();
    }
  }
  // What drawing between frames adds in the page, in the step benchmark's run.
  const { context, page } = await s.openGame(browser, site.url);
  const cost = await page.evaluate(() => {
    const ok = window.Module.ccall('tolvex_bench_glide', 'number', ['number'], [20000]);
    const seen = (i) => window.Module.ccall('tolvex_bench_glide_seen', 'number', ['number'], [i]);
    return { ok, settleUs: seen(0), placeAtFrameUs: seen(1), placeBetweenUs: seen(2) };
  });
  if (!cost.ok) throw new Error('the run ended');
  console.log(JSON.stringify({
    settleUs: +cost.settleUs.toFixed(3), placeAtFrameUs: +cost.placeAtFrameUs.toFixed(3),
    placeBetweenUs: +cost.placeBetweenUs.toFixed(3),
    addedPerDrawnFrameUs: +(cost.placeBetweenUs - cost.placeAtFrameUs).toFixed(3),
  }));
  await context.close();
  await browser.close();
  site.server.close();
})().catch((e) => { console.error(e); process.exit(1); });
