// The menu first: the page starts the game with the code and what the menu draws, and gets the
// rest of the files (the run's art, the effects, the music) meanwhile. The server holds the rest's
// answer until the test lets it go, so the menu is seen without it and a tap on play waits on the
// page's loading screen; the offline copy holds both parts.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

let site;
let browser;
// While `holding`, answers of the rest's data wait in `held` until `release` sends them; `cut` of
// them are cut half-way; `stall` holds every answer. `asked` lists the rest's requests.
const rest = { holding: false, held: [], stall: false, cut: 0, asked: [] };
function respond(req, res, name, status, headers, body) {
  if (name === '/tolvex-rest.data') rest.asked.push({ range: req.headers.range || null, status });
  if (rest.stall) {
    rest.held.push(() => res.socket.destroy());
    return true;
  }
  if (name !== '/tolvex-rest.data') return false;
  if (rest.cut > 0) {
    rest.cut--;
    res.writeHead(status, headers);
    res.write(body.subarray(0, Math.floor(body.length / 2)), () => res.socket.end());
    return true;
  }
  if (!rest.holding) return false;
  rest.held.push(() => {
    res.writeHead(status, headers);
    res.end(body);
  });
  return true;
}
function release() {
  rest.holding = false;
  rest.stall = false;
  rest.cut = 0;
  rest.asked = [];
  for (const send of rest.held.splice(0)) send();
}

test.before(async () => {
  site = await s.startSite({ respond });
  browser = await s.launch();
});

test.after(async () => {
  release();
  if (browser) await browser.close();
  if (site) site.server.close();
});

const loading = (page) => page.$eval('#loading', (e) => ({ shown: !e.hidden && !e.classList.contains('gone'),
  line: document.getElementById('loading-what').textContent }));

test('the menu comes before the rest of the files; play waits on the loading screen, then the run starts', async () => {
  rest.holding = true;
  const { context, page } = await s.openGame(browser, site.url);
  try {
    await page.waitForFunction(() => document.getElementById('loading').hidden, { timeout: 30000 });
    assert.ok(rest.held.length > 0, 'the rest was asked for, and is held');
    assert.equal(await page.evaluate(() => window.tolvex.restHere()), false);
    assert.equal((await s.dump(page)).scene, 'menu');
    await s.frames(page, 10);
    await s.tapOn(page, 'images/buttons/play.png');
    await page.waitForFunction(() => !document.getElementById('loading').hidden, { timeout: 30000 });
    await s.frames(page, 30);
    assert.deepEqual(await loading(page), { shown: true, line: 'Getting the game ready...' });
    assert.equal((await s.dump(page)).scene, 'menu', 'the next screen waits for its files');
    release();
    await s.until(page, 'mode selection', (d) => d.scene === 'selectgame');
    assert.equal((await loading(page)).shown, false);
    assert.equal(await page.evaluate(() => window.tolvex.restHere()), true);
    await s.frames(page, 20);
    await s.tap(page, 240, 110); // free mode
    await s.until(page, 'the run', (d) => d.scene === 'play' && d.run && d.run.player);
    // The theme, asked for before its file came, plays once it has: a sound that could not be
    // decoded would have given its channel up.
    const theme = (await s.dump(page)).audio.playing.filter((a) => a.asset === 'media/sounds/barn_raising.mp3');
    assert.equal(theme.length, 1);
    assert.deepEqual(page.faults, []);
  } finally {
    release();
    await context.close();
  }
});

test('the rest cut half-way comes again by itself, and a run starts', async () => {
  release();
  rest.cut = 1;
  const { context, page } = await s.openGame(browser, site.url);
  try {
    await page.waitForFunction(() => window.tolvex.restHere(), { timeout: 30000 });
    assert.ok(rest.asked.length >= 2, 'asked again after the cut');
    await s.playFreeRun(page, false);
    assert.deepEqual(page.faults, []);
  } finally {
    release();
    await context.close();
  }
});

test('the offline copy holds both parts: with a network that never answers a run still starts', async () => {
  release();
  const { context, page } = await s.openGame(browser, site.url);
  try {
    await page.waitForFunction(() => window.tolvex.restHere(), { timeout: 30000 });
    await s.offlineCopy(page);
    rest.stall = true;
    await s.gotoGame(page, site.url, true);
    await page.waitForFunction(() => window.tolvex.restHere(), { timeout: 30000 });
    await s.playFreeRun(page, false);
    assert.deepEqual(page.faults, []);
  } finally {
    release();
    await context.close();
  }
});
