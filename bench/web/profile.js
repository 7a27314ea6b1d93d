// Chrome's CPU profile of a benchmark's walk, written as bench/web/busy-stretches.js reads it: the
// profile, the page's clock when it began (t0), and what the walk noted (`hitches`).
'use strict';
const fs = require('fs');

// Starts sampling every 0.2 ms; returns the page's clock at the start.
async function startProfile(cdp, page) {
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  return page.evaluate(() => performance.now());
}

async function writeProfile(cdp, file, t0, hitches) {
  const { profile } = await cdp.send('Profiler.stop');
  fs.writeFileSync(file, JSON.stringify({ profile, t0, hitches }));
}

module.exports = { startProfile, writeProfile };
