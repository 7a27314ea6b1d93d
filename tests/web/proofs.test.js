// A competition run played in the page (WebAssembly) on a ticket of the real score service, which
// ranks only proven results: its record, sent by the page, verifies on the native service; then its
// row on the board plays the recorded run in the page to its end and the board comes back.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

const shared = s.shareSiteAndBrowser();

const green = (d) => d.display.filter((o) => o.color && o.color.join() === '0,200,0').map((o) => o.text);

test('a run played in the page is proven on the native service, ranks, and its row plays it again', async () => {
  const scores = await s.startScores(s.tempDir(), { proven: true });
  const url = `${shared.site.url}?scores=${encodeURIComponent(scores.url)}`;
  const { context, page } = await s.openGame(shared.browser, url);
  try {
    // A player with a name and a country, so the mode selection leads straight into the run.
    await page.evaluate(() => {
      const FS = window.Module.FS;
      if (!FS.analyzePath('/saves/tolvex').exists) FS.mkdir('/saves/tolvex');
      FS.writeFile('/saves/tolvex/preferences.json', '{"username": "Pagey", "usercountry": "Norway"}');
    });
    await s.frames(page, 5);
    await s.gotoGame(page, url, true);
    await s.until(page, 'the menu', (d) => d.scene === 'menu');
    await s.tapOn(page, 'images/buttons/play.png');
    const chosen = await s.until(page, 'a ticket', (d) => d.scene === 'selectgame' && d.proofs && d.proofs.held, 300);
    assert.match(chosen.proofs.held.seed, /^\d+$/);
    await s.frames(page, 15);
    await s.tapOn(page, 'images/buttons/worldcompetition.png');
    await s.until(page, 'the run', (d) => d.scene === 'worldcompetition' && d.run && d.run.player);
    await s.frames(page, 20);
    for (let i = 0; i < 2 && (await s.dump(page)).scene === 'worldcompetition'; i++) await s.hold(page, 200, 200, 8);
    const ended = await s.until(page, 'the end of the run', (d) => d.scene === 'afterworldcompetition', 6000);
    const result = ended.globals.tempworldcompetitiontotalcoins;
    await s.frames(page, 15);
    // The house interstitial may be up over the screen (one showing in two): it goes with a tap.
    const ad = s.find(await s.dump(page), 'images/buttons/helpbackground.png');
    if (ad) {
      await s.tap(page, ad.x, ad.y);
      await s.frames(page, 5);
    }
    await s.tapOn(page, 'images/buttons/play.png');
    const board = await s.until(page, 'the ranked row', (d) => d.scene === 'stats' && green(d).length > 0, 600);
    assert.equal(board.proofs.lastProof, `200 {"proven":true,"score":${result}}`, 'the page\'s record verified');
    assert.deepEqual(green(board), ['Pagey', String(result)]);
    assert.ok(board.posts.some((u) => u.startsWith(`${scores.url}/runs?`)), 'the record went to the service');

    await s.frames(page, 15); // the board's fade
    await s.tapOn(page, 'Pagey');
    // The watched run sets the game's clock back to its own frames, so these waits look at the page
    // itself, not at frame counts.
    const seen = (test) => page.waitForFunction(test, { timeout: 30000, polling: 20 });
    await seen(() => window.tolvex.dump().scene === 'worldcompetition');
    await seen(() => { const d = window.tolvex.dump(); return d.scene === 'stats' && d.proofs.watched; });
    assert.equal((await s.dump(page)).proofs.watched, 'matched', 'the run played in the page to its recorded end');
    await s.frames(page, 15);
    assert.deepEqual(green(await s.dump(page)), ['Pagey', String(result)], 'the same board');
    assert.deepEqual(page.faults, []);
  } finally {
    await context.close();
    scores.child.kill();
  }
});
