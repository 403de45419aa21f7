// Screenshots of the startup page and the no-internet screen, for a person to look at. They are
// written to build/page-screenshots/ and never compared against stored images.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { LIVE_PAGE, ORIGINS, usePageTests } from './harness.mjs';

const OUT_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/page-screenshots');
const START_URL = `${ORIGINS.app}/index.html`;
const VIEWPORT = { width: 900, height: 640 };

// Records, at the moment the screen is inserted, whether its style already applies: the style
// element travels inside the screen, so it must never appear unstyled, not even for a frame.
const WATCH_INSERTION = {
  content: `window.screenStyleAtInsert = null;
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) {
        if (n.id === 'dorvi-offline') {
          const s = getComputedStyle(n);
          window.screenStyleAtInsert = [s.position, s.zIndex, s.backgroundColor];
        }
      }
    }).observe(document, { childList: true, subtree: true });`,
};

const { withSite } = usePageTests();
before(() => fs.mkdirSync(OUT_DIR, { recursive: true }));

async function capture(site, name) {
  const file = path.join(OUT_DIR, name);
  await site.page.screenshot({ path: file, animations: 'disabled' });
  return file;
}

for (const colorScheme of ['light', 'dark']) {
  const opts = { colorScheme, viewport: VIEWPORT, scripts: [WATCH_INSERTION, 'offline.js'] };
  test(`no-internet screen on the startup page, ${colorScheme}`, () => withSite(opts, async (site) => {
    site.serveAssets();
    site.probe.fail();
    await site.goto(START_URL);
    await site.page.waitForSelector('#dorvi-offline img');
    await site.page.waitForFunction(() => document.querySelector('#dorvi-offline img').complete);
    const background = colorScheme === 'dark' ? 'rgb(31, 30, 28)' : 'rgb(254, 251, 246)';
    assert.deepEqual(await site.page.evaluate(() => window.screenStyleAtInsert), ['fixed', '2147483647', background]);
    await capture(site, `offline-${colorScheme}.png`);
    assert.deepEqual(site.errors, []);
  }));
}

test('no-internet screen on a live page, German', () => withSite({ locale: 'de-DE', viewport: VIEWPORT }, async (site) => {
  site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
  await site.goto(`${ORIGINS.service}/`);
  await site.setOffline(true);
  await site.page.waitForSelector('#dorvi-offline');
  await capture(site, 'offline-live-de.png');
  assert.deepEqual(site.errors, []);
}));

for (const colorScheme of ['light', 'dark']) {
  test(`startup page while checking, ${colorScheme}`, () => withSite({ colorScheme, viewport: VIEWPORT }, async (site) => {
    site.serveAssets();
    site.probe.hang();
    await site.goto(START_URL);
    await capture(site, `startup-${colorScheme}.png`);
    assert.deepEqual(site.errors, []);
    assert.deepEqual(site.failedLoads, []);
  }));
}
