// The no-internet screen above the browser's top layer: a modal dialog, an open popover and
// an element in full screen paint above every z-index, so the screen must cover them too,
// and leave the page as it was when it goes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ORIGINS, usePageTests } from './harness.mjs';

const { withSite } = usePageTests();

const TOP_LAYER_PAGE = `<!DOCTYPE html><html><head><style>
  dialog { padding: 40px; border: 8px solid red; margin: 20px auto; }
</style></head><body>
<p>Invoices</p>
<dialog id="modal"><p>Delete this draft?</p><button id="inside">Delete</button></dialog>
<div id="pop" popover>Menu</div>
<div id="stage" style="width:100px;height:100px;background:#345">stage</div>
<button id="full" onclick="document.getElementById('stage').requestFullscreen()">Full</button>
</body></html>`;

const onTopLayerPage = (fn) => withSite({}, async (site) => {
  const url = `${ORIGINS.service}/top`;
  site.serve(url, TOP_LAYER_PAGE);
  await site.goto(url);
  return fn(site.page);
});

// Whether the centre and the corners of the window hit the screen, and what is open.
const facts = (page) => page.evaluate(() => {
  const screen = document.getElementById('dorvi-offline');
  const at = (x, y) => {
    const hit = document.elementFromPoint(x, y);
    return !!screen && !!hit && screen.contains(hit);
  };
  return {
    centre: at(innerWidth / 2, innerHeight / 2),
    corners: at(2, 2) && at(innerWidth - 3, innerHeight - 3),
    modal: document.getElementById('modal').matches(':modal'),
    popover: document.getElementById('pop').matches(':popover-open'),
    fullscreen: !!document.fullscreenElement,
  };
});

const show = (page) => page.evaluate(() => window.__dorviOffline.show(() => {}));
const hide = (page) => page.evaluate(() => window.__dorviOffline.hide());

test('covers a modal dialog and an open popover, and gives both back', () => onTopLayerPage(async (page) => {
  await page.evaluate(() => {
    document.getElementById('modal').showModal();
    document.getElementById('pop').showPopover();
  });
  await show(page);
  const covered = await facts(page);
  assert.equal(covered.centre, true);
  assert.equal(covered.corners, true);
  // Escape does not take the screen away. The engine may force a modal dialog closed on a
  // repeated Escape whatever the page says; the screen then opens again at once.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('dorvi-offline').matches(':modal'),
    null, { timeout: 2000 });
  assert.equal((await facts(page)).centre, true);
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);

  await hide(page);
  assert.deepEqual(await facts(page),
    { centre: false, corners: false, modal: true, popover: true, fullscreen: false });
}));

test('leaves full screen and covers the page', () => onTopLayerPage(async (page) => {
  await page.click('#full');
  await page.waitForFunction(() => !!document.fullscreenElement);
  await show(page);
  await page.waitForFunction(() => !document.fullscreenElement);
  const covered = await facts(page);
  assert.equal(covered.centre, true);
  assert.equal(covered.corners, true);
}));

test('stays on top of what the page opens while it is up', () => onTopLayerPage(async (page) => {
  await show(page);
  await page.evaluate(() => {
    document.getElementById('modal').showModal();
    document.getElementById('pop').showPopover();
  });
  // Moved on top again before the next frame is painted.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  assert.equal((await facts(page)).centre, true);
  await page.click('#dorvi-offline button', { trial: true });  // the button is reachable

  await hide(page);
  const after = await facts(page);
  assert.equal(after.modal, true);
  assert.equal(after.centre, false);
}));

test('on a page without top-layer content it is still one element after the body', () => onTopLayerPage(async (page) => {
  await show(page);
  await show(page);
  const shape = await page.evaluate(() => ({
    count: document.querySelectorAll('#dorvi-offline').length,
    last: document.documentElement.lastElementChild.id,
    focusRing: getComputedStyle(document.getElementById('dorvi-offline')).outlineStyle,
  }));
  assert.deepEqual(shape, { count: 1, last: 'dorvi-offline', focusRing: 'none' });
  await hide(page);
  assert.equal(await page.evaluate(() => document.getElementById('dorvi-offline')), null);
}));
