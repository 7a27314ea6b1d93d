// The drawing ratio a session settles on is kept in the page's own storage, and the next session on
// the same phone starts drawing at it; one kept on another screen is let go.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

const shared = s.shareSiteAndBrowser();
const key = 'tolvex-drawing-ratio';

test('a second session starts at the drawing ratio the first kept, on the same phone only', async () => {
  const { context, page } = await s.openGame(shared.browser, shared.site.url);
  // The first visit tries its ratio on the menu once the menu has readied what it readies ahead,
  // then keeps what it settled on (software WebGL may keep the phone's own ratio or a lower one).
  let kept = null;
  for (let i = 0; i < 200 && !kept; i++) {
    kept = await page.evaluate((k) => JSON.parse(localStorage.getItem(k) || 'null'), key);
    if (!kept) await s.frames(page, 5);
  }
  assert.ok(kept, 'a ratio kept within 1000 frames of the menu');
  assert.deepEqual({ deviceRatio: kept.deviceRatio, screenLong: kept.screenLong, screenShort: kept.screenShort },
    { deviceRatio: 3, screenLong: 844, screenShort: 390 });
  assert.ok(kept.ratio >= 1.5 && kept.ratio <= 3, `kept ${kept.ratio}`);
  assert.equal(await page.evaluate(() => window.tolvex.drawingRatio()), kept.ratio);

  // The next session draws its first frame at the kept ratio.
  await s.gotoGame(page, shared.site.url, true);
  const second = await page.evaluate(() => ({ ratio: window.tolvex.drawingRatio(), width: document.getElementById('canvas').width }));
  assert.deepEqual(second, { ratio: kept.ratio, width: Math.round(844 * kept.ratio) });

  // Kept on a larger screen: this one starts at its own ratio again.
  await page.evaluate((k) => localStorage.setItem(k, JSON.stringify({ ratio: 1.5, deviceRatio: 3, screenLong: 915, screenShort: 412 })), key);
  await s.gotoGame(page, shared.site.url, true);
  assert.equal(await page.evaluate(() => window.tolvex.drawingRatio()), 3);
  assert.deepEqual(page.faults, []);
  await context.close();
});
