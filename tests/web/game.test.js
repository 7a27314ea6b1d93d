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

test('player details typed through the page reach the store', async () => {
  const { context, page } = await s.openGame(browser, site.url);
  try {
    await s.until(page, 'the menu', (d) => d.scene === 'menu');
    await s.tapOn(page, 'images/buttons/settingsbutton.png');
    const details = await s.until(page, 'the player details', (d) => s.find(d, 'usertextBox') && s.find(d, 'countrytextBox'));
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
    await s.tapOn(page, 'images/buttons/menu.png'); // leaving the screen keeps what was typed
    const kept = await s.until(page, 'the menu again', (d) => d.scene === 'menu');
    assert.equal(kept.store.username, 'Tolvexer');
    assert.equal(kept.store.usercountry, 'Norway');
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
