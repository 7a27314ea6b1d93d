// The site as the Android package serves it: every file answered with exactly the type, charset and
// headers of the activity's interception (the table in android/smali/.../Assets.smali), a name it
// does not hold failing as a network error, on an origin of its own; and the phone's back key, as
// the activity calls it, doing what the game's own buttons do, and the screen kept on during a run. With TOLVEX_APK the files are the
// package's own assets, else the web build's site (which the package holds byte for byte).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const http = require('http');
const { execFileSync } = require('child_process');
const s = require('./support.js');

// Ten seconds of the game's frames: each step below takes well under one.
const kBound = 300;
const assetsSource = path.join(__dirname, '../../android/smali/com/tolvex/runner/Assets.smali');

// The interception's table: ending, type, charset ("-": none), as the activity splits it.
function interceptionTypes() {
  const m = /^\.field static final TYPES:Ljava\/lang\/String; = "([^"]*)"$/m.exec(fs.readFileSync(assetsSource, 'utf8'));
  assert.ok(m, 'the type table is in Assets.smali');
  const words = m[1].split(' ');
  assert.equal(words.length % 3, 0, 'the table is whole triples');
  const types = [];
  for (let i = 0; i < words.length; i += 3) types.push({ ending: words[i], type: words[i + 1], charset: words[i + 2] === '-' ? null : words[i + 2] });
  return types;
}

function siteFiles() {
  if (!process.env.TOLVEX_APK) return process.env.TOLVEX_SITE || path.join(__dirname, '../../build-web/site');
  const dir = s.tempDir();
  execFileSync('unzip', ['-q', '-o', process.env.TOLVEX_APK, 'assets/site/*', '-d', dir]);
  return path.join(dir, 'assets/site');
}

// What Assets.answer gives, over HTTP: a GET of a file it holds, by its table's first matching
// ending, with only Cache-Control besides the type, streamed; anything else goes nowhere.
function startInterceptionServer(root, types) {
  const dir = path.resolve(root);
  const served = [];
  const server = http.createServer((req, res) => {
    let name = new URL(req.url, 'http://x').pathname;
    if (name === '/') name = '/index.html';
    const file = path.join(dir, path.normalize(name));
    if (req.method !== 'GET' || !file.startsWith(dir + path.sep) || !fs.existsSync(file)) {
      req.socket.destroy();
      return;
    }
    const t = types.find((e) => name.endsWith(e.ending)) || { type: 'application/octet-stream', charset: null };
    const contentType = t.type + (t.charset ? '; charset=' + t.charset : '');
    served.push({ name, contentType });
    res.writeHead(200, 'OK', { 'Content-Type': contentType, 'Cache-Control': 'no-cache' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ server, served, url: `http://127.0.0.1:${server.address().port}/` })));
}

test('served as the package serves it, the game reaches the menu, and the back key goes back as its buttons do', async () => {
  const types = interceptionTypes();
  const dir = siteFiles();
  // Every file of the site has its own type in the table, none left to plain bytes by chance.
  // (The web build's brotli and gzip copies are left out of the package.)
  for (const f of fs.readdirSync(dir).filter((name) => !/\.(br|gz)$/.test(name))) {
    assert.ok(types.some((t) => f.endsWith(t.ending)), `${f} has a type in the interception's table`);
  }
  const site = await startInterceptionServer(dir, types);
  const browser = await s.launch();
  try {
    const { context, page } = await s.openGame(browser, site.url);
    // The activity's window.tolvexAndroid, which here writes down what the page asks of it.
    await page.evaluateOnNewDocument(() => {
      window.tolvexAndroid = { calls: [], keepScreenOn(on) { this.calls.push(on); } };
    });
    await s.gotoGame(page, site.url, true);
    const back = async () => page.evaluate(() => window.tolvex.back());
    const screenOn = async (want) => {
      for (let i = 0; i < 100; i++) {
        const calls = await page.evaluate(() => window.tolvexAndroid.calls);
        if (calls.length > 0 && calls[calls.length - 1] === want) return;
        await s.frames(page, 3);
      }
      throw new Error(`the screen not asked to be kept ${want ? 'on' : 'off'}`);
    };
    const shows = (d, asset) => { const o = s.find(d, asset); return o && o.tap; };
    try {
      await s.until(page, 'the menu', (d) => d.scene === 'menu');
      assert.ok((await s.brightness(page)) > 20, 'the menu is drawn, not a black page');
      const wasm = site.served.find((f) => f.name === '/tolvex.wasm');
      assert.equal(wasm && wasm.contentType, 'application/wasm', 'the WebAssembly came as such, for the streaming compile');

      // A screen with a back button goes back by it; a help panel closes.
      await s.tapOn(page, 'images/buttons/play.png');
      await s.until(page, 'mode selection', (d) => d.scene === 'selectgame' && shows(d, 'images/buttons/menu.png'), kBound);
      assert.equal(await back(), true);
      await s.until(page, 'the menu again', (d) => d.scene === 'menu' && !d.overlay, kBound);
      await s.tapOn(page, 'images/buttons/play.png');
      await s.until(page, 'mode selection', (d) => d.scene === 'selectgame' && shows(d, 'images/buttons/help.png'), kBound);
      await s.tapOn(page, 'images/buttons/help.png');
      await s.until(page, 'a help panel', (d) => d.overlay && shows(d, 'images/buttons/helpbackground.png'), kBound);
      assert.equal(await back(), true);
      await s.until(page, 'mode selection without it', (d) => d.scene === 'selectgame' && !d.overlay, kBound);

      assert.deepEqual(await page.evaluate(() => window.tolvexAndroid.calls), [], 'the screen may sleep off a run');

      // In a run the key pauses it; on the pause panel it resumes the run. The screen is kept on
      // while the run is played, and not while it is paused.
      await s.frames(page, 20);
      await s.tap(page, 240, 110); // free mode
      await s.until(page, 'the run', (d) => d.scene === 'play' && d.run && shows(d, 'images/buttons/btn_pause-sheet0.png'), kBound);
      await screenOn(true);
      assert.equal(await back(), true);
      await s.until(page, 'the pause panel', (d) => d.overlay === 'diescreen' && shows(d, 'images/buttons/play.png'), kBound);
      await screenOn(false);
      assert.equal(await back(), true);
      await s.until(page, 'the run going on', (d) => d.scene === 'play' && !d.overlay, kBound);
      await screenOn(true);

      // On the menu the key is the app's to leave by.
      await s.gotoGame(page, site.url, true);
      await s.until(page, 'the menu', (d) => d.scene === 'menu');
      assert.equal(await back(), false);
      assert.deepEqual(page.faults, []);
    } finally {
      await context.close();
    }
  } finally {
    await browser.close();
    site.server.close();
  }
});
