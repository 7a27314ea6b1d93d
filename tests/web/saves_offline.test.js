// What the page keeps and what it believes about the network: player details in any script over an
// immediate reload, and no advertisement after a run without a network, whatever the offline copy
// would answer.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

const shared = s.shareSiteAndBrowser();

const journalKeys = (page) =>
  page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('tolvex-journal:')));

// Replaces what a field holds by `text`, typed through the page's text box as a phone's keyboard does.
async function typeInto(page, name, text) {
  const field = s.find(await s.dump(page), name);
  await s.tap(page, field.x, field.y);
  await page.waitForFunction(() => document.activeElement === document.getElementById('typing'), { timeout: 10000 });
  const held = await page.evaluate(() => new Promise((r) => queueMicrotask(() => r(document.getElementById('typing').value))));
  for (let i = 0; i < Array.from(held).length; i++) await page.keyboard.press('Backspace');
  await page.keyboard.type(text);
}

test('names and countries in any script survive a reload at once after the save, even a write the browser dropped', async () => {
  const { context, page } = await s.openGame(shared.browser, shared.site.url);
  const warnings = [];
  page.on('console', (m) => { if (/no journal|could not be applied/.test(m.text())) warnings.push(m.text()); });
  try {
    // `dropped`: every IndexedDB write from the save on is aborted, as a page closed in the middle
    // of one may be: only the journal holds the save.
    const rows = [
      { name: 'José', country: 'España', dropped: false },
      { name: 'Åsa Ødegård', country: 'Ελλάδα', dropped: true },
      { name: '李小龙 🦊', country: 'مصر', dropped: false },
      { name: 'Дмитрий', country: '🇳🇴 Norge', dropped: true },
    ];
    for (const row of rows) {
      await s.until(page, 'the menu', (d) => d.scene === 'menu');
      await s.tapOn(page, 'images/buttons/settingsbutton.png');
      await s.until(page, 'the player details', (d) => d.scene === 'initialuserdetails' && s.find(d, 'usertextBox'));
      await s.frames(page, 15);
      await typeInto(page, 'usertextBox', row.name);
      await typeInto(page, 'countrytextBox', row.country);
      if (row.dropped) {
        await page.evaluate(() => { IDBTransaction.prototype.commit = function () { this.abort(); }; });
      }
      await s.tapOn(page, 'btnSub'); // saves, then the menu
      await s.gotoGame(page, shared.site.url, true);
      const kept = (await s.dump(page)).store;
      assert.deepEqual([kept.username, kept.usercountry], [row.name, row.country], JSON.stringify(row));
      // What the journal brought back is handed to IndexedDB, and the journal lets it go.
      for (let i = 0; i < 50 && (await journalKeys(page)).length > 0; i++) await s.frames(page, 5);
      assert.deepEqual(await journalKeys(page), [], `the journal is empty after ${row.name}`);
    }
    // IndexedDB alone holds the last save now.
    await s.gotoGame(page, shared.site.url, true);
    const last = rows[rows.length - 1];
    const store = (await s.dump(page)).store;
    assert.deepEqual([store.username, store.usercountry], [last.name, last.country]);
    assert.deepEqual(warnings, []);
    assert.deepEqual(page.faults, []);
  } finally {
    await context.close();
  }
});

// The page in the hands of its offline copy: the service worker controls it.
async function controlled(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((r) => navigator.serviceWorker.addEventListener('controllerchange', r, { once: true }));
    }
  });
}

test('a run without a network ends with no advertisement; with the score service there, advertisements may come', async () => {
  const scores = await s.startScores(s.tempDir());
  try {
    const cases = [
      { what: 'the browser offline', cut: (page) => page.setOfflineMode(true), ads: false },
      // The page's own host goes away while the browser still says it is online: only the offline
      // copy answers, and it must not answer for the network.
      { what: 'the host gone, the browser online', ownSite: true, ads: false,
        cut: (page, own) => new Promise((r) => { own.server.close(r); own.server.closeAllConnections(); }) },
      { what: 'the score service there', scores: scores.url, ads: true, cut: async () => {} },
    ];
    for (const c of cases) {
      const own = c.ownSite ? await s.startSite() : shared.site;
      const url = own.url + (c.scores ? `?scores=${encodeURIComponent(c.scores)}` : '');
      const { context, page } = await s.openGame(shared.browser, url);
      const asked = [];
      page.on('request', (r) => asked.push(r.url()));
      try {
        await controlled(page);
        await c.cut(page, own);
        await s.gotoGame(page, url, true);
        // Without a network the run must end to show that no advertisement follows; with one, the
        // run's start already says that one may.
        const end = await s.playFreeRun(page, !c.ads);
        assert.equal(end.globals.showAdvertisments, c.ads, c.what);
        if (!c.ads) assert.equal(s.find(end, 'images/buttons/helpbackground.png'), undefined, `${c.what}: no interstitial`);
        if (c.scores) {
          assert.ok(asked.includes(`${c.scores}/healthz`), 'the score service is asked whether it answers');
          assert.ok(!asked.includes(`${c.scores}/`), 'not its root, which it does not serve');
        }
        assert.deepEqual(page.faults, []);
      } finally {
        await context.close();
        if (c.ownSite) own.server.close();
      }
    }
  } finally {
    scores.child.kill();
  }
});
