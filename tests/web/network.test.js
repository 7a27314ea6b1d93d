// The page on a bad network: its own loading screen before any of the game has come, downloads cut
// half-way that mend themselves (or on the player's "Try again"), and a network that takes requests
// and never answers, which the offline copy does not wait for. The server cuts or holds its
// answers; the browser's network is slowed through DevTools.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const s = require('./support.js');

let site;
let browser;

// What the server does to its next answers: `cut[file]` answers of that file are cut half-way
// (the half sent, then the connection closed, or held in `halves[file]` for the test to close once
// the page has read some of it), `stall` holds every answer for ever. `asked` lists every request.
const trouble = { cut: {}, hold: false, halves: {}, stall: false, held: [], asked: [] };
function respond(req, res, name, status, headers, body) {
  trouble.asked.push({ name, range: req.headers.range || null, status });
  if (trouble.stall) {
    trouble.held.push(res);
    return true;
  }
  const file = name.slice(1);
  if (trouble.cut[file] > 0 && (status === 200 || status === 206)) {
    trouble.cut[file]--;
    res.writeHead(status, headers);
    // A close, not a reset, so all of the half arrives.
    const close = () => res.socket.end();
    res.write(body.subarray(0, Math.floor(body.length / 2)), () => {
      if (trouble.hold) trouble.halves[file] = close;
      else close();
    });
    return true;
  }
  return false;
}
function calm() {
  trouble.cut = {};
  trouble.hold = false;
  for (const close of Object.values(trouble.halves)) close();
  trouble.halves = {};
  trouble.stall = false;
  for (const res of trouble.held.splice(0)) res.socket.destroy();
  trouble.asked = [];
}

test.before(async () => {
  site = await s.startSite({ respond });
  browser = await s.launch();
});

test.after(async () => {
  calm();
  if (browser) await browser.close();
  if (site) site.server.close();
});

// A fresh profile on a phone, its page errors and console messages kept, not yet navigated.
async function freshPage() {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.faults = [];
  page.said = [];
  page.on('pageerror', (e) => page.faults.push(e.message));
  page.on('console', (m) => page.said.push(m.type() + ': ' + m.text()));
  await page.emulate({ viewport: s.phone, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile Safari/537.36' });
  return { context, page };
}

const loadingLine = (page) => page.$eval('#loading-what', (e) => e.textContent);
const loadingGone = (page) => page.waitForFunction(() => document.getElementById('loading').hidden, { timeout: 30000 });
async function untilMenu(page) {
  await page.waitForFunction('window.tolvex.shown()', { timeout: 30000 });
  await loadingGone(page);
}

test('on a slow network the loading screen shows at once, its bar follows the bytes, and the menu replaces it, quietly', async () => {
  calm();
  const { context, page } = await freshPage();
  try {
    const net = await page.createCDPSession();
    await net.send('Network.enable');
    // Slow 4G: 1.6 Mbit/s down, 750 kbit/s up, 150 ms latency.
    await net.send('Network.emulateNetworkConditions',
      { offline: false, latency: 150, downloadThroughput: 200000, uploadThroughput: 93750 });
    await page.goto(site.url, { waitUntil: 'domcontentloaded' });
    assert.ok((await s.brightness(page)) > 20, 'the loading screen, not a black page');
    assert.equal(await loadingLine(page), 'Loading the game...');
    await page.waitForFunction(() => Number(document.getElementById('loading-bar').getAttribute('aria-valuenow')) > 0,
      { timeout: 20000 });
    await net.send('Network.emulateNetworkConditions',
      { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await untilMenu(page);
    assert.equal((await s.dump(page)).scene, 'menu');
    assert.deepEqual(page.faults, []);
    // SDL's sound still plays through the browser's older audio node, which the browser warns of.
    const said = page.said.filter((m) => !/ScriptProcessorNode is deprecated/.test(m));
    assert.deepEqual(said, [], 'nothing in the console');
    assert.deepEqual(trouble.asked.filter((a) => a.status === 404), [], 'no request of the page goes unanswered');
  } finally {
    await context.close();
  }
});

// The script's brotli copy is about one block, of which little or nothing can be read before it is
// whole: it may come again from the start. The larger files carry on from where they broke: their
// connection is closed once the page has read some of the half (what a browser holds unread when a
// connection breaks is lost).
for (const [file, resumes] of [['tolvex.js', false], ['tolvex.wasm', true], ['tolvex.data', true]]) {
  test(`${file} cut half-way comes again by itself${resumes ? ', from where it broke' : ''}`, async () => {
    calm();
    trouble.cut[file] = 1;
    trouble.hold = resumes;
    const { context, page } = await freshPage();
    try {
      await page.goto(site.url, { waitUntil: 'domcontentloaded' });
      if (resumes) {
        await page.waitForFunction((f) => window.tolvex.downloaded && window.tolvex.downloaded()[f] > 0,
          { timeout: 30000, polling: 20 }, file);
        trouble.halves[file]();
        delete trouble.halves[file];
      }
      await untilMenu(page);
      assert.equal((await s.dump(page)).scene, 'menu');
      const asked = trouble.asked.filter((a) => a.name === '/' + file);
      assert.equal(asked[0].range, null);
      if (resumes) {
        assert.match(asked[1].range || '', /^bytes=[1-9]\d*-$/, 'the next try asks only for the rest');
        assert.equal(asked[1].status, 206);
      }
      assert.deepEqual(page.faults, []);
    } finally {
      await context.close();
    }
  });
}

test('a download that keeps breaking says so in a plain sentence, and "Try again" carries on to the menu', async () => {
  calm();
  trouble.cut['tolvex.data'] = Infinity;
  const { context, page } = await freshPage();
  try {
    await page.goto(site.url);
    await page.waitForSelector('#loading-again:not([hidden])', { timeout: 30000 });
    assert.equal(await loadingLine(page), 'The game could not be downloaded. Check the connection and try again.');
    assert.equal(await page.$eval('#loading-again', (b) => b.tagName + ' ' + b.textContent), 'BUTTON Try again');
    trouble.cut['tolvex.data'] = 0;
    await page.click('#loading-again');
    await untilMenu(page);
    assert.equal((await s.dump(page)).scene, 'menu');
    assert.deepEqual(page.faults, []);
  } finally {
    await context.close();
  }
});

test('with the offline copy, a network that takes requests and never answers still starts the game', async () => {
  calm();
  const { context, page } = await s.openGame(browser, site.url);
  try {
    await s.offlineCopy(page);
    trouble.stall = true;
    await s.gotoGame(page, site.url, true);
    assert.equal((await s.dump(page)).scene, 'menu');
    assert.ok(trouble.held.length > 0, 'the network was asked and held');
    assert.deepEqual(page.faults, []);
  } finally {
    calm();
    await context.close();
  }
});
