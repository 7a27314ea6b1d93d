// The run's step (`main_loop`) in headless chromium, set up as the desktop's run benchmark sets it
// up: the headless services, 600 units/s, the course on screen, 300 steps first. Five pages, each
// timing 20,000 steps (as many as the desktop benchmark) with the browser's clock; prints the mean
// and median step of each and their medians. The browser's clock is coarse next to one step, so
// the mean is the figure to compare.
// Usage: node bench/web/step.js [SITE_DIR]   (after make bench-web and npm ci in tests/web; SITE_DIR
// is the benchmarks' page, build-web/bench-site by default: the shipped page has no such export)
'use strict';
const path = require('path');
// Before the test support is loaded: it reads the site's folder once.
process.env.TOLVEX_SITE = path.resolve(process.argv[2] || path.join(__dirname, '../../build-web/bench-site'));
const s = require('../../tests/web/support.js');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kSteps = 20000;

(async () => {
  const site = await s.startSite();
  const browser = await s.launch();
  const means = [];
  const medians = [];
  for (let i = 0; i < 5; i++) {
    const { context, page } = await s.openGame(browser, site.url);
    const r = await page.evaluate((n) => ({
      mean: window.Module.ccall('tolvex_bench_step', 'number', ['number'], [n]),
      median: window.Module.ccall('tolvex_bench_step_seen', 'number', ['number'], [0]),
      grounds: window.Module.ccall('tolvex_bench_step_seen', 'number', ['number'], [1]),
      worldObjects: window.Module.ccall('tolvex_bench_step_seen', 'number', ['number'], [2]),
      grainUs: (() => {
        // The clock's smallest step, for reading the medians.
        let least = Infinity;
        for (let k = 0; k < 1000; k++) {
          const a = performance.now();
          let b = performance.now();
          while (b === a) b = performance.now();
          least = Math.min(least, b - a);
        }
        return least * 1000;
      })(),
    }), kSteps);
    if (r.mean < 0 || page.faults.length) throw new Error(`the run ended or the page failed: ${page.faults}`);
    means.push(r.mean);
    medians.push(r.median);
    if (i === 0) console.error(`clock grain ${r.grainUs.toFixed(1)} us, grounds ${r.grounds}, world objects ${r.worldObjects}`);
    await context.close();
  }
  console.log(JSON.stringify({
    stepMeanUs: means.map((x) => +x.toFixed(3)), stepMeanMedianUs: +median(means).toFixed(3),
    stepMedianUs: medians.map((x) => +x.toFixed(3)), stepMedianMedianUs: +median(medians).toFixed(3),
  }));
  await browser.close();
  site.server.close();
})();
