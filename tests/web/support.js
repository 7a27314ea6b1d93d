// What the browser tests share: the built site on a loopback server, Debian's chromium, pages with a
// phone's or a tablet's touch screen, and taps in the game's content units. Every wait is a
// predicate on the page with a bound, never a sleep.
'use strict';

const path = require('path');
const puppeteer = require('puppeteer-core');
const { serve } = require('../../web/serve.js');
const fs = require('fs');
const os = require('os');
const { spawn } = require('child_process');

const root = path.resolve(__dirname, '../..');
const site = process.env.TOLVEX_SITE || path.join(root, 'build-web/site');
const scoresBinary = process.env.TOLVEX_SCORES_BIN || path.join(root, 'build/bin/tolvex-scores');

const phone = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true };
const tablet = { width: 1024, height: 768, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true };
const kContentWidth = 480;
const kContentHeight = 320;

// `options` go to web/serve.js: `respond` may take over an answer (to cut or stall it).
function startSite(options = {}) {
  return new Promise((resolve) => {
    serve(site, 0, '127.0.0.1', (server) => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }),
      options);
  });
}

// Until the service worker holds the offline copy and answers for the page.
async function offlineCopy(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((r) => navigator.serviceWorker.addEventListener('controllerchange', r, { once: true }));
    }
  });
}

// The reference score service on a port of its choosing, with its own store: the open board unless
// `proven` (then it ranks only the results a verified run proves).
function startScores(dir, { proven = false } = {}) {
  return new Promise((resolve, reject) => {
    const args = ['--db', path.join(dir, 'scores.db'), '--listen', '127.0.0.1:0'].concat(proven ? [] : ['--accept-unproven']);
    const child = spawn(scoresBinary, args,
      { stdio: ['ignore', 'pipe', 'inherit'] });
    let seen = '';
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`tolvex-scores ended (${code}) before listening: ${seen}`)));
    child.stdout.on('data', (b) => {
      seen += b;
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(seen);
      if (m) resolve({ child, url: `http://127.0.0.1:${m[1]}` });
    });
  });
}

// The built site and a browser shared by the tests of one file: started before the first, closed
// after the last. Read `shared.site` and `shared.browser` inside the tests.
function shareSiteAndBrowser() {
  const test = require('node:test');
  const shared = {};
  test.before(async () => {
    shared.site = await startSite();
    shared.browser = await launch();
  });
  test.after(async () => {
    if (shared.browser) await shared.browser.close();
    if (shared.site) shared.site.server.close();
  });
  return shared;
}

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tolvex-web-'));
}

function launch() {
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--mute-audio',
    '--autoplay-policy=no-user-gesture-required', '--disable-background-timer-throttling'];
  // Chromium's sandbox needs a user namespace that root does not get.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
}

// The page lays a fresh course at every start; a test fixes the seed (1 unless its address names
// one), so what it meets is the same every time.
function seeded(url) {
  const u = new URL(url);
  if (!u.searchParams.has('seed')) u.searchParams.set('seed', '1');
  return u.href;
}

// A fresh profile (its own IndexedDB and service workers) and a page on it.
async function openGame(browser, url, viewport = phone) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.faults = [];
  page.on('pageerror', (e) => page.faults.push(e.message));
  await page.emulate({ viewport, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile Safari/537.36' });
  await gotoGame(page, url);
  return { context, page };
}

async function gotoGame(page, url, reload = false) {
  if (reload) await page.reload();
  else await page.goto(seeded(url));
  // Bounded: a page that never draws its first frame fails the test instead of hanging it.
  await page.waitForFunction('window.tolvex !== undefined && window.tolvex.shown()', { timeout: 30000 });
  await page.evaluate(() => window.tolvex.ready);
}

const dump = (page) => page.evaluate(() => window.tolvex.dump());

// Waits until the game has stepped `n` more frames.
async function frames(page, n) {
  const target = (await page.evaluate(() => window.tolvex.dump().frame)) + n;
  await page.waitForFunction((t) => window.tolvex.dump().frame >= t, { timeout: 60000, polling: 50 }, target);
}

// Waits until `test(dump)` holds, looking every few frames; fails with the last dump's scene.
async function until(page, what, test, boundFrames = 3000) {
  const start = (await dump(page)).frame;
  for (;;) {
    const d = await dump(page);
    if (test(d)) return d;
    if (d.frame - start > boundFrames) throw new Error(`${what}: not after ${boundFrames} frames (on ${d.scene})`);
    await frames(page, 3);
  }
}

// Content units to page points through the letterbox, as the renderer places the content area.
function contentToPage(page, x, y) {
  const v = page.viewport();
  const scale = Math.min(v.width / kContentWidth, v.height / kContentHeight);
  return [(v.width - kContentWidth * scale) / 2 + x * scale, (v.height - kContentHeight * scale) / 2 + y * scale];
}

async function tap(page, x, y) {
  const [px, py] = contentToPage(page, x, y);
  await page.touchscreen.tap(px, py);
}

async function hold(page, x, y, n) {
  const [px, py] = contentToPage(page, x, y);
  await page.touchscreen.touchStart(px, py);
  await frames(page, n);
  await page.touchscreen.touchEnd();
}

// The front-most visible object showing `asset` (or named so) that takes taps, from the dump.
function find(d, what) {
  const hits = d.display.filter((o) => (o.asset === what || o.name === what || o.text === what) && o.alpha > 0);
  return hits[hits.length - 1];
}

async function tapOn(page, what) {
  const o = find(await dump(page), what);
  if (!o) throw new Error(`nothing shows ${what} on ${(await dump(page)).scene}`);
  await tap(page, o.x, o.y);
}

// Content units to page points through the canvas where it now lies on the page (which the page
// may have moved and enlarged, as it does to keep a field above the phone's keyboard).
async function contentOnCanvas(page, x, y) {
  const r = await page.evaluate(() => {
    const b = document.getElementById('canvas').getBoundingClientRect();
    return { left: b.left, top: b.top, width: b.width, height: b.height };
  });
  const scale = Math.min(r.width / kContentWidth, r.height / kContentHeight);
  return { x: r.left + (r.width - kContentWidth * scale) / 2 + x * scale,
           y: r.top + (r.height - kContentHeight * scale) / 2 + y * scale, scale };
}

// From the menu into a free run, then touches as a player's jumps until the run ends by itself;
// gives the after-run screen's dump, or with `toTheEnd` false the run's first.
async function playFreeRun(page, toTheEnd = true) {
  await until(page, 'the menu', (d) => d.scene === 'menu');
  await tapOn(page, 'images/buttons/play.png');
  await until(page, 'mode selection', (d) => d.scene === 'selectgame');
  await frames(page, 20);
  await tap(page, 240, 110); // free mode
  const start = await until(page, 'the run', (d) => d.scene === 'play' && d.run && d.run.player);
  if (!toTheEnd) return start;
  await frames(page, 20);
  for (let i = 0; i < 4 && (await dump(page)).scene === 'play'; i++) await hold(page, 200, 200, 10);
  return until(page, 'the after-run screen', (d) => d.scene === 'afterplay', 6000);
}

// Mean brightness of what the page shows, 0 to 255.
async function brightness(page) {
  const png = await page.screenshot({ encoding: 'base64' });
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = 64;
    c.height = 32;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0, c.width, c.height);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    let sum = 0;
    for (let i = 0; i < px.length; i += 4) sum += (px[i] + px[i + 1] + px[i + 2]) / 3;
    return sum / (px.length / 4);
  }, png);
}

module.exports = {
  phone, tablet, startSite, startScores, tempDir, launch, openGame, gotoGame, dump, frames, until, contentToPage, tap, hold,
  find, tapOn, brightness, contentOnCanvas, playFreeRun, shareSiteAndBrowser, offlineCopy, site,
};
