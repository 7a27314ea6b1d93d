// A phone's keyboard over the player details, and sound that the browser took away.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

const shared = s.shareSiteAndBrowser();

// Lets the page's own placing, done at the next animation frame, happen.
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('the keyboard never hides the field being typed in, nor its button, and taps land on what shows', async () => {
  const { context, page } = await s.openGame(shared.browser, shared.site.url);
  try {
    await s.until(page, 'the menu', (d) => d.scene === 'menu');
    await s.tapOn(page, 'images/buttons/settingsbutton.png');
    const details = await s.until(page, 'the player details', (d) => d.scene === 'initialuserdetails' && s.find(d, 'usertextBox'));
    await s.frames(page, 15);
    // A landscape phone with its keyboard up: the page keeps 170 of its 390 points.
    const seen = { ...s.phone, height: 170 };
    // The name field's button lies beyond the country field: the two do not fit at a readable
    // size, so the field alone is kept in view. The country field's does.
    const cases = [
      { field: 'usertextBox', inView: ['usertextBox'] },
      { field: 'countrytextBox', inView: ['countrytextBox', 'btnSub'] },
    ];
    for (const c of cases) {
      const field = s.find(details, c.field);
      await s.tap(page, field.x, field.y);
      await page.waitForFunction(() => document.activeElement === document.getElementById('typing'), { timeout: 10000 });
      await settle(page);
      assert.equal(await page.evaluate(() => document.getElementById('typing').value), '',
        `${c.field}: the text box does not hold the prompt`);
      await page.setViewport(seen);
      await settle(page);
      const d = await s.dump(page);
      for (const name of c.inView) {
        const o = s.find(d, name);
        const top = await s.contentOnCanvas(page, o.x - o.w / 2, o.y - o.h / 2);
        const bottom = await s.contentOnCanvas(page, o.x + o.w / 2, o.y + o.h / 2);
        assert.ok(top.y >= 0 && bottom.y <= seen.height && top.x >= 0 && bottom.x <= seen.width,
          `${c.field}: ${name} is seen (${top.x},${top.y} to ${bottom.x},${bottom.y})`);
        assert.ok(s.find(d, c.field).size * top.scale >= 12, `${c.field}: its text is readable`);
      }
      await page.setViewport(s.phone);
      await settle(page);
    }
    // With the keyboard up, a tap on the button shown leaves the screen.
    await page.setViewport(seen);
    await settle(page);
    const button = s.find(await s.dump(page), 'btnSub');
    const at = await s.contentOnCanvas(page, button.x, button.y);
    await page.touchscreen.tap(at.x, at.y);
    await s.until(page, 'the menu', (d) => d.scene === 'menu', 300);
    // The keyboard gone with the field, the canvas fills the page again.
    await page.setViewport(s.phone);
    await settle(page);
    const box = await page.evaluate(() => {
      const c = document.getElementById('canvas');
      const b = c.getBoundingClientRect();
      return [b.left, b.top, b.width, b.height, c.style.transform];
    });
    assert.deepEqual(box, [0, 0, s.phone.width, s.phone.height, '']);
    assert.deepEqual(page.faults, []);
  } finally {
    await context.close();
  }
});

test('a start warns of nothing; sound comes back on the next touch after the browser suspended or closed it', async () => {
  const { context, page } = await s.openGame(shared.browser, shared.site.url);
  try {
    // Neither the saves nor the sound have anything to warn of (no deprecated audio node).
    const warnings = [];
    page.on('console', (m) => { if (m.type() === 'warn' || m.type() === 'warning') warnings.push(m.text()); });
    await s.gotoGame(page, shared.site.url, true);
    await s.until(page, 'the menu', (d) => d.scene === 'menu');
    assert.deepEqual(warnings, []);
    assert.equal(await page.evaluate(() => window.Module.SDL2.audio.scriptProcessorNode instanceof ScriptProcessorNode), false,
      'the mixer plays through the audio worklet');
    for (const how of ['suspend', 'close']) {
      await page.evaluate((h) => window.Module.SDL2.audioContext[h](), how);
      assert.notEqual(await page.evaluate(() => window.Module.SDL2.audioContext.state), 'running', how);
      await page.touchscreen.tap(5, 380); // the backdrop, away from every button
      // Playing: running, and the mixer is asked for sound again.
      await page.evaluate(() => { window.Module.SDL2.audio.currentOutputBuffer = null; });
      await page.waitForFunction(() => {
        const SDL2 = window.Module.SDL2;
        return SDL2.audioContext.state === 'running' && SDL2.audio.currentOutputBuffer &&
          SDL2.audio.scriptProcessorNode.context === SDL2.audioContext;
      }, { timeout: 10000, polling: 50 }, how);
    }
    assert.deepEqual(page.faults, []);
  } finally {
    await context.close();
  }
});
