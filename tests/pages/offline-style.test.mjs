// How the no-internet screen looks: its colours in both schemes, its layout and that it lies
// above everything the live site draws.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { LIVE_PAGE, ORIGINS, usePageTests } from './harness.mjs';

const { withSite } = usePageTests();

// Runs fn with the screen up on the page at url.
const shownOn = (url, opts, fn) => withSite(opts, async (site) => {
  site.serveAssets();
  site.serve(url, LIVE_PAGE);
  await site.goto(url);
  await site.page.evaluate(() => window.__dorviOffline.show(() => {}));
  return fn(site);
});

function computed(page, selector, properties) {
  return page.evaluate(([sel, props]) => {
    const style = getComputedStyle(document.querySelector(sel));
    return Object.fromEntries(props.map((p) => [p, style.getPropertyValue(p)]));
  }, [selector, properties]);
}

describe('colours', () => {
  const schemes = {
    light: { bg: 'rgb(254, 251, 246)', fg: 'rgb(43, 42, 40)', mut: 'rgb(107, 103, 95)' },
    dark: { bg: 'rgb(31, 30, 28)', fg: 'rgb(254, 251, 246)', mut: 'rgb(168, 163, 152)' },
  };
  for (const [colorScheme, c] of Object.entries(schemes)) {
    test(`${colorScheme} scheme`, () => shownOn(`${ORIGINS.service}/`, { colorScheme }, async (site) => {
      const p = site.page;
      assert.deepEqual(await computed(p, '#dorvi-offline', ['background-color', 'color']),
        { 'background-color': c.bg, color: c.fg });
      assert.deepEqual(await computed(p, '#dorvi-offline h1', ['color']), { color: c.fg });
      assert.deepEqual(await computed(p, '#dorvi-offline p', ['color']), { color: c.mut });
      assert.deepEqual(await computed(p, '#dorvi-offline button', ['background-color', 'color']),
        { 'background-color': 'rgb(198, 161, 70)', color: 'rgb(31, 30, 28)' });
    }));
  }
});

describe('layout', () => {
  test('screen, card, logo, heading, text and button take the designed measures', () => shownOn(`${ORIGINS.app}/index.html`, {}, async (site) => {
    const p = site.page;
    assert.deepEqual(await computed(p, '#dorvi-offline', [
      'position', 'top', 'right', 'bottom', 'left', 'z-index', 'display', 'align-items', 'justify-content',
      'padding', 'text-align', 'font-size', 'line-height',
    ]), {
      position: 'fixed', top: '0px', right: '0px', bottom: '0px', left: '0px', 'z-index': '2147483647',
      display: 'flex', 'align-items': 'center', 'justify-content': 'center', padding: '24px',
      'text-align': 'center', 'font-size': '15px', 'line-height': '24px',
    });
    assert.match((await computed(p, '#dorvi-offline', ['font-family']))['font-family'], /^-apple-system, BlinkMacSystemFont, "Helvetica Neue", sans-serif$/);
    assert.deepEqual(await computed(p, '#dorvi-offline .card', ['max-width']), { 'max-width': '380px' });
    assert.deepEqual(await computed(p, '#dorvi-offline img', ['width', 'height', 'border-radius', 'margin-bottom']),
      { width: '64px', height: '64px', 'border-radius': '16px', 'margin-bottom': '24px' });
    assert.deepEqual(await computed(p, '#dorvi-offline h1', ['font-size', 'font-weight', 'margin', 'letter-spacing']),
      { 'font-size': '22px', 'font-weight': '600', margin: '0px 0px 8px', 'letter-spacing': '-0.22px' });
    assert.deepEqual(await computed(p, '#dorvi-offline p', ['margin']), { margin: '0px 0px 24px' });
    assert.deepEqual(await computed(p, '#dorvi-offline button', [
      'appearance', 'border-top-style', 'border-radius', 'font-size', 'font-weight', 'padding', 'cursor',
      'transition-property', 'transition-duration', 'transition-timing-function', 'opacity',
    ]), {
      appearance: 'none', 'border-top-style': 'none', 'border-radius': '10px', 'font-size': '15px', 'font-weight': '600',
      padding: '10px 22px', cursor: 'pointer', 'transition-property': 'transform, opacity',
      'transition-duration': '0.15s, 0.15s', 'transition-timing-function': 'ease, ease', opacity: '1',
    });
    const box = await p.locator('#dorvi-offline img').boundingBox();
    assert.deepEqual([box.width, box.height], [64, 64]);
    assert.equal(await p.evaluate(() => document.querySelector('#dorvi-offline img').naturalWidth), 256);
  }));

  test('the button lifts on hover and dims while checking', () => shownOn(`${ORIGINS.service}/`, {}, async (site) => {
    const p = site.page;
    // Transitions run for 0.15 s; wait for them to settle.
    const settles = (expected) => p.waitForFunction((want) => {
      const s = getComputedStyle(document.querySelector('#dorvi-offline button'));
      return Object.entries(want).every(([k, v]) => s.getPropertyValue(k) === v);
    }, expected, { timeout: 2000 });
    await p.hover('#dorvi-offline button');
    await settles({ transform: 'matrix(1, 0, 0, 1, 0, -1)' });
    site.probe.hang();
    await p.click('#dorvi-offline button');
    await settles({ opacity: '0.6', cursor: 'default', transform: 'none' });
  }));
});

test('the screen covers the live site, fixed header and open dialog at the largest z-index included', () => shownOn(`${ORIGINS.service}/`, {}, async (site) => {
  const hits = await site.page.evaluate(() => {
    const screen = document.getElementById('dorvi-offline');
    const points = [[10, 10], [400, 20], [250, 200], [790, 590], [400, 300]];
    return points.map(([x, y]) => screen.contains(document.elementFromPoint(x, y)));
  });
  assert.deepEqual(hits, [true, true, true, true, true]);
}));
