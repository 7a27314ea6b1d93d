// The web build in Debian's chromium, headless, on phone- and tablet-sized touch screens: the same
// dump as every other test, read through the page's test hook.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

let site;
let browser;

test.before(async () => {
  site = await s.startSite();
  browser = await s.launch();
});

test.after(async () => {
  if (browser) await browser.close();
  if (site) site.server.close();
});

// From the menu into a free run.
async function startFreeRun(page) {
  await s.until(page, 'the menu', (d) => d.scene === 'menu');
  await s.tap(page, 90, 195); // the menu's play button
  await s.until(page, 'mode selection', (d) => d.scene !== 'menu');
  await s.frames(page, 20);
  await s.tap(page, 240, 110); // free mode
  return s.until(page, 'the run', (d) => d.scene === 'play' && d.run && d.run.player);
}

for (const [name, viewport] of [['phone', s.phone], ['tablet', s.tablet]]) {
  test(`on a ${name}: the menu is drawn, taps lead to a run, its award is kept over a reload`, async () => {
    const { context, page } = await s.openGame(browser, site.url, viewport);
    try {
      assert.ok((await s.brightness(page)) > 20, 'the menu is drawn, not a black page');
      await startFreeRun(page);
      await s.frames(page, 20);
      // Held touches, as a player's jumps, until the run ends by itself.
      for (let i = 0; i < 4 && (await s.dump(page)).scene === 'play'; i++) await s.hold(page, 200, 200, 10);
      const last = await s.until(page, 'the after-run screen', (d) => d.scene === 'afterplay', 6000);
      const award = last.globals.temptotalcoins;
      assert.ok(award >= 1, 'the run earned coins');
      assert.equal(last.store.totalcoins, award, 'the award is in the store');

      await s.gotoGame(page, site.url, true);
      const again = await s.dump(page);
      assert.equal(again.store.totalcoins, award, 'a reload keeps the coins');
      assert.deepEqual(page.faults, []);
    } finally {
      await context.close();
    }
  });
}

// The hero's first jump of a fresh run, from the ground: how high it rises, in content units, or
// null if the run ended before the hero landed (the course is drawn as the menu was tapped through,
// so a jump may come down in a gap). The game's loop stands still from the moment the hero is seen
// on the ground until the touch has begun, so no frame is lost between the look and the touch
// however loaded the machine is; the touch is let go after `holdFrames` game frames, counted by the
// game itself, or with none at once, before the loop goes on, so no game frame sees it held.
async function firstJumpRise(holdFrames) {
  const { context, page } = await s.openGame(browser, site.url);
  try {
    await startFreeRun(page);
    await s.frames(page, 20); // past the run's opening, which takes no touches
    const start = await page.evaluate(() => new Promise((resolve, reject) => {
      const first = window.tolvex.dump().frame;
      (function look() {
        const d = window.tolvex.dump();
        if (d.run && d.run.player && d.run.player.state === 'run') {
          window.Module.pauseMainLoop();
          return resolve(d);
        }
        if (d.frame - first > 300) return reject(new Error(`the hero not on the ground (on ${d.scene})`));
        requestAnimationFrame(look);
      })();
    }));
    // Every drawn frame is looked at in the page, so the top of the jump is not missed between looks.
    await page.evaluate(() => {
      window.jumpTop = new Promise((resolve) => {
        const first = window.tolvex.dump().frame;
        let left = false;
        let minY = Infinity;
        (function look() {
          const d = window.tolvex.dump();
          const p = d.run && d.run.player;
          if (!p || d.frame - first > 300) return resolve(null);
          minY = Math.min(minY, p.y);
          left = left || p.state !== 'run';
          if (left && p.state === 'run') return resolve(minY);
          requestAnimationFrame(look);
        })();
      });
    });
    const [px, py] = s.contentToPage(page, 200, 200);
    await page.touchscreen.touchStart(px, py);
    if (holdFrames === 0) await page.touchscreen.touchEnd();
    await page.evaluate(() => window.Module.resumeMainLoop());
    if (holdFrames > 0) {
      await s.frames(page, holdFrames);
      await page.touchscreen.touchEnd();
    }
    const top = await page.evaluate(() => window.jumpTop);
    assert.deepEqual(page.faults, []);
    return top === null ? null : start.run.player.y - top;
  } finally {
    await context.close();
  }
}

test('a held touch makes a higher jump than a tap', async () => {
  // A few fresh runs at most, for a jump that ends the run before it lands says nothing.
  const rise = async (holdFrames) => {
    for (let i = 0; i < 4; i++) {
      const r = await firstJumpRise(holdFrames);
      if (r !== null) return r;
    }
    throw new Error('every jump ended its run before it landed');
  };
  // Held well past the longest the game lets a hold lift the hero, so a late let-go changes nothing.
  const tap = await rise(0);
  const held = await rise(20);
  assert.ok(tap > 10, `a tap jumps (rose ${tap})`);
  assert.ok(held > tap * 1.3, `held: rose ${held}, tapped: rose ${tap}`);
});

test('the page tells the game its screen: a 4:3 tablet shows the music button whole, and on a phone a finger-wide tap beside it takes it', async () => {
  const musicOn = 'images/buttons/btn_sound-sheet0.png';
  const musicOff = 'images/buttons/btn_sound-sheet1.png';
  const music = (d) => s.find(d, musicOn) || s.find(d, musicOff);
  const tablet = await s.openGame(browser, site.url, s.tablet);
  try {
    const d = await s.until(tablet.page, 'the menu', (x) => x.scene === 'menu' && music(x));
    // The tablet's screen ends at the content area's right edge: the button comes inward to be whole.
    assert.equal(music(d).x, 465);
  } finally {
    await tablet.context.close();
  }
  const phone = await s.openGame(browser, site.url, s.phone);
  try {
    const d = await s.until(phone.page, 'the menu', (x) => x.scene === 'menu' && music(x));
    const before = music(d);
    assert.equal(before.x, 480, 'the phone has room for it at its place');
    // 44 CSS px at a pixel ratio of 3 are 36 units on a 1170-pixel-high screen: a tap 17 units left
    // of the 30-unit button's centre misses its picture but lies within a finger's reach of it.
    await s.tap(phone.page, before.x - 17, before.y);
    const after = await s.until(phone.page, 'the music button switched', (x) => music(x).asset !== before.asset, 60);
    assert.equal(after.scene, 'menu');
  } finally {
    await phone.context.close();
  }
});

test('in a run the page draws at the browser\'s animation frames, between the game\'s 30 a second', async () => {
  const { context, page } = await s.openGame(browser, site.url, { ...s.phone, deviceScaleFactor: 1 });
  try {
    await startFreeRun(page);
    await s.frames(page, 10);
    const seen = () => page.evaluate(() => ({ drawn: window.tolvex.drawn(), frame: window.tolvex.dump().frame }));
    const before = await seen();
    await s.frames(page, 45);
    const after = await seen();
    assert.equal((await s.dump(page)).scene, 'play');
    // Headless chromium animates at 60 frames a second: about two drawings to each game frame.
    const perFrame = (after.drawn - before.drawn) / (after.frame - before.frame);
    assert.ok(perFrame > 1.3, `${perFrame.toFixed(2)} drawings to a game frame`);
  } finally {
    await context.close();
  }
});

test('a hidden page stops the game clock, and it goes on when shown again', async () => {
  const { context, page } = await s.openGame(browser, site.url);
  try {
    const cdp = await page.createCDPSession();
    await s.frames(page, 5);
    await page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    const hidden = (await s.dump(page)).frame;
    // Let the browser run its own frames: the game's must stand still through them.
    for (let i = 0; i < 30; i++) await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    assert.equal((await s.dump(page)).frame, hidden, 'no frame while hidden');
    await page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await s.frames(page, 3);
    await cdp.detach();
  } finally {
    await context.close();
  }
});

// The page hidden (another app, the screen off) and shown again, as the browser tells it.
async function setHidden(page, hidden) {
  await page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

// The pause overlay's resume button, right on its panel's lower half.
const resumeX = 290;
const resumeY = 160 + 113 / 4;

test('a run on a page that was hidden comes back paused under its overlay; its button resumes it', async () => {
  const { context, page } = await s.openGame(browser, site.url);
  try {
    await startFreeRun(page);
    await s.frames(page, 20);
    await setHidden(page, true);
    await setHidden(page, false);
    const back = await s.until(page, 'the pause overlay', (d) => d.overlay === 'diescreen', 60);
    assert.equal(back.run.state, 'pause');
    const x = back.run.player.x;
    await s.frames(page, 20);
    assert.equal((await s.dump(page)).run.player.x, x, 'the run stands still under its overlay');
    await s.tap(page, resumeX, resumeY);
    const going = await s.until(page, 'the run going on', (d) => d.overlay === null && d.run && d.run.state === null, 60);
    assert.equal(going.scene, 'play');
    assert.deepEqual(page.faults, []);
  } finally {
    await context.close();
  }
});

test('held upright, the phone shows the hint to turn it and the run pauses; turned back, it stays paused', async () => {
  const upright = { ...s.phone, width: 390, height: 844, isLandscape: false };
  const { context, page } = await s.openGame(browser, site.url);
  try {
    await startFreeRun(page);
    await s.frames(page, 20);
    const hint = (d) => d.display.some((o) => o.text === 'Turn your phone to play' && o.alpha > 0);
    await page.setViewport(upright);
    const turned = await s.until(page, 'the hint', hint, 60);
    assert.equal(turned.overlay, 'diescreen');
    assert.equal(turned.run.state, 'pause');
    // The phone drawn on the hint turns on its side.
    const turns = new Set();
    for (let i = 0; i < 8; i++) {
      turns.add(s.find(await s.dump(page), 'images/buttons/helpbackground.png').rotation);
      await s.frames(page, 10);
    }
    assert.ok(turns.has(90) && turns.has(0), `upright and flat: ${[...turns]}`);
    assert.ok((await s.brightness(page)) > 20, 'the hint is drawn');

    await page.setViewport(s.phone);
    const flat = await s.until(page, 'the hint gone', (d) => !hint(d), 60);
    assert.equal(flat.overlay, 'diescreen', 'the run stays paused under its overlay');
    await s.frames(page, 15);
    await s.tap(page, resumeX, resumeY);
    await s.until(page, 'the run going on', (d) => d.overlay === null && d.run && d.run.state === null, 60);
    assert.deepEqual(page.faults, []);
  } finally {
    await context.close();
  }
});

test('a lost drawing context is rebuilt: the game is drawn again and goes on', async () => {
  const { context, page } = await s.openGame(browser, site.url);
  try {
    await s.until(page, 'the menu', (d) => d.scene === 'menu');
    // Whichever WebGL the game drew with: the canvas gives the same context back. The extension is
    // taken while the context lives (a lost one gives none).
    const lose = (how, event) => page.evaluate((h, ev) => new Promise((resolve) => {
      const canvas = document.getElementById('canvas');
      const gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
      window.loseContext = window.loseContext || gl.getExtension('WEBGL_lose_context');
      canvas.addEventListener(ev, () => resolve(), { once: true });
      window.loseContext[h]();
    }), how, event);
    await lose('loseContext', 'webglcontextlost');
    await s.frames(page, 3);
    await lose('restoreContext', 'webglcontextrestored');
    await s.frames(page, 5);
    assert.ok((await s.brightness(page)) > 20, 'the menu is drawn again, not a black page');
    // Taps still reach the game through the rebuilt window.
    await startFreeRun(page);
    await s.frames(page, 10);
    assert.deepEqual(page.faults, []);
  } finally {
    await context.close();
  }
});

test('player details typed through the page reach the store and the score request; the board shows the row', async () => {
  const scores = await s.startScores(s.tempDir());
  // The score service on another origin (another port), as a real host would have it.
  const { context, page } = await s.openGame(browser, `${site.url}?scores=${encodeURIComponent(scores.url)}`);
  try {
    await s.until(page, 'the menu', (d) => d.scene === 'menu');
    await s.tapOn(page, 'images/buttons/play.png');
    await s.until(page, 'mode selection', (d) => d.scene === 'selectgame');
    await s.frames(page, 15);
    await s.tapOn(page, 'images/buttons/worldcompetition.png');
    const details = await s.until(page, 'the player details', (d) => d.scene === 'userDetails' && s.find(d, 'usertextBox'));
    await s.frames(page, 15);
    for (const [name, typed] of [['usertextBox', 'Tolvexer'], ['countrytextBox', 'Norway']]) {
      const field = s.find(details, name);
      await s.tap(page, field.x, field.y);
      await page.waitForFunction(() => document.activeElement === document.getElementById('typing'), { timeout: 10000 });
      // Whatever the field shows is taken away first (a prompt goes by itself as editing begins).
      for (let i = 0; i < Array.from(field.text).length; i++) await page.keyboard.press('Backspace');
      await page.keyboard.type(typed + 'x');
      await page.keyboard.press('Backspace');
      await page.keyboard.press('Enter');
    }
    const typed = await s.dump(page);
    assert.deepEqual([s.find(typed, 'usertextBox').text, s.find(typed, 'countrytextBox').text], ['Tolvexer', 'Norway']);
    await s.tapOn(page, 'btnSub');
    const ended = await s.until(page, 'the end of the competition run', (d) => d.scene === 'afterworldcompetition', 6000);
    assert.equal(ended.store.username, 'Tolvexer');
    assert.equal(ended.store.usercountry, 'Norway');
    await s.frames(page, 15);
    // The score service answered the reachability test, so the house interstitial is up.
    const ad = s.find(await s.dump(page), 'images/buttons/helpbackground.png');
    assert.ok(ad, 'the house interstitial shows');
    await s.tap(page, ad.x, ad.y);
    await s.frames(page, 5);
    await s.tapOn(page, 'images/buttons/play.png');
    const green = (d) => d.display.filter((o) => o.color && o.color.join() === '0,200,0').map((o) => o.text);
    const board = await s.until(page, 'the board', (d) => d.scene === 'stats' && green(d).length > 0);
    assert.deepEqual(green(board), ['Tolvexer', String(ended.globals.tempworldcompetitiontotalcoins)]);
    const sent = board.http.find((u) => u.startsWith(scores.url));
    assert.match(sent, /playername=Tolvexer&/);
    assert.match(sent, /country=Norway&/);
  } finally {
    await context.close();
    scores.child.kill();
  }
});

test('a purchase followed at once by a reload is kept, and so are the coins left', async () => {
  const { context, page } = await s.openGame(browser, site.url);
  try {
    // A player with coins to spend: the store as a person could have written it.
    await page.evaluate(() => {
      const FS = window.Module.FS;
      if (!FS.analyzePath('/saves/tolvex').exists) FS.mkdir('/saves/tolvex');
      FS.writeFile('/saves/tolvex/preferences.json', '{"totalcoins": 1000}');
    });
    await s.frames(page, 5);
    await s.gotoGame(page, site.url, true);
    assert.equal((await s.dump(page)).store.totalcoins, 1000);
    await s.until(page, 'the menu', (d) => d.scene === 'menu');
    await s.tapOn(page, 'images/buttons/store.png');
    await s.until(page, 'the shop', (d) => d.scene === 'shop');
    await s.frames(page, 15);
    await s.tap(page, 335, 120); // the magnet's upgrade
    const bought = await s.until(page, 'the purchase', (d) => d.store.totalcoins < 1000, 60);
    await s.gotoGame(page, site.url, true);
    const after = await s.dump(page);
    assert.equal(after.store.magnetvalue, bought.store.magnetvalue);
    assert.ok(after.store.magnetvalue > 1, 'the level bought is kept');
    assert.equal(after.store.totalcoins, bought.store.totalcoins);
  } finally {
    await context.close();
  }
});

test('after one visit the game starts with no network', async () => {
  const { context, page } = await s.openGame(browser, site.url);
  try {
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller) {
        await new Promise((r) => navigator.serviceWorker.addEventListener('controllerchange', r, { once: true }));
      }
    });
    await page.setOfflineMode(true);
    await s.gotoGame(page, site.url, true);
    assert.equal((await s.dump(page)).scene, 'menu');
    assert.ok((await s.brightness(page)) > 20, 'the menu is drawn offline');
  } finally {
    await context.close();
  }
});

test('a browser that keeps no saves says so on the menu, and the game plays on', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  try {
    // As with site data blocked: every way of keeping data is denied.
    await page.evaluateOnNewDocument(() => {
      const denied = () => new DOMException('access to storage is denied', 'SecurityError');
      IDBFactory.prototype.open = () => { throw denied(); };
      Object.defineProperty(window, 'localStorage', { get: () => { throw denied(); } });
    });
    await page.emulate({ viewport: s.phone, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile Safari/537.36' });
    await s.gotoGame(page, site.url);
    const d = await s.until(page, 'the menu', (x) => x.scene === 'menu');
    const line = s.find(d, 'Progress cannot be kept in this browser');
    assert.ok(line, 'the menu says it once');
    assert.equal(d.display.filter((o) => o.text === line.text).length, 1);
    assert.ok(line.y < 40, 'at the top, clear of the buttons');
    await startFreeRun(page);
  } finally {
    await context.close();
  }
});
