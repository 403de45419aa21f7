// The guard watching the connection by itself on the live site, and staying out of the way
// on the embedded pages.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { LIVE_PAGE, ORIGINS, launchBrowser, openSite } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const LIVE_URL = `${ORIGINS.service}/invoices`;

async function liveSite(opts = {}) {
  const site = await openSite(browser, opts);
  site.serve(LIVE_URL, LIVE_PAGE);
  return site;
}

const screenUp = (page) => page.evaluate(() => !!document.getElementById('dorvi-offline'));

// A mark that a reload wipes out.
const mark = (page) => page.evaluate(() => { window.notReloaded = true; });
const marked = (page) => page.evaluate(() => window.notReloaded === true);

describe('live page', () => {
  test('going offline covers the page at once, without a probe and without a logo', async () => {
    const site = await liveSite();
    try {
      await site.goto(LIVE_URL);
      await site.setOffline(true);
      await site.page.waitForSelector('#dorvi-offline');
      assert.equal(site.probe.count, 0);
      assert.equal(await site.page.locator('#dorvi-offline img').count(), 0);
      assert.equal(await site.page.textContent('#dorvi-offline h1'), "You're offline");
    } finally {
      await site.close();
    }
  });

  test('back online with the service answering: the screen goes and the page reloads', async () => {
    const site = await liveSite();
    try {
      await site.goto(LIVE_URL);
      await site.setOffline(true);
      await site.page.waitForSelector('#dorvi-offline');
      await mark(site.page);
      const reloaded = site.page.waitForEvent('load');
      await site.setOffline(false);
      await reloaded;
      assert.equal(site.probe.count, 1);
      assert.equal(site.hits(LIVE_URL), 2);
      assert.equal(await marked(site.page), false);
      assert.equal(await screenUp(site.page), false);
    } finally {
      await site.close();
    }
  });

  test('back online while the service is still unreachable: the screen stays', async () => {
    const site = await liveSite();
    try {
      await site.goto(LIVE_URL);
      await site.setOffline(true);
      await site.page.waitForSelector('#dorvi-offline');
      await mark(site.page);
      site.probe.fail();
      await site.setOffline(false);
      await site.page.waitForFunction(() => navigator.onLine);
      await waitFor(() => site.probe.count === 1);
      await site.page.waitForTimeout(200);
      assert.equal(await screenUp(site.page), true);
      assert.equal(await marked(site.page), true);
      assert.equal(site.hits(LIVE_URL), 1);
    } finally {
      await site.close();
    }
  });

  test('an online event without the screen up neither covers nor reloads', async () => {
    const site = await liveSite();
    try {
      await site.goto(LIVE_URL);
      await mark(site.page);
      await site.page.evaluate(() => window.dispatchEvent(new Event('online')));
      await waitFor(() => site.probe.count === 1);
      await site.page.waitForTimeout(200);
      assert.equal(await screenUp(site.page), false);
      assert.equal(await marked(site.page), true);
    } finally {
      await site.close();
    }
  });

  test('loading while the network is down shows the screen at once, without a probe', async () => {
    const site = await liveSite({ offline: true });
    try {
      await site.goto(LIVE_URL);
      assert.equal(await site.page.evaluate(() => navigator.onLine), false);
      assert.equal(await screenUp(site.page), true);
      assert.equal(site.probe.count, 0);
      assert.deepEqual(site.errors, []);
    } finally {
      await site.close();
    }
  });

  test('its retry button reloads the page once the service answers', async () => {
    const site = await liveSite({ offline: true });
    try {
      await site.goto(LIVE_URL);
      await site.setOffline(false);
      // The online event probes and reloads by itself; put the screen back to press the button.
      await site.page.waitForFunction(() => !document.getElementById('dorvi-offline'));
      await site.page.evaluate(() => window.dispatchEvent(new Event('offline')));
      await mark(site.page);
      const reloaded = site.page.waitForEvent('load');
      await site.page.click('#dorvi-offline button');
      await reloaded;
      assert.equal(await marked(site.page), false);
    } finally {
      await site.close();
    }
  });
});

describe('local page', () => {
  test('neither offline nor online events change anything', async () => {
    const site = await openSite(browser);
    try {
      site.serveAssets();
      site.serve(`${ORIGINS.service}/dashboard`, LIVE_PAGE);
      site.probe.fail(); // the startup page puts its screen up
      await site.goto(`${ORIGINS.app}/index.html`);
      await site.page.waitForSelector('#dorvi-offline');
      const probesAfterStart = site.probe.count;

      site.probe.answer(200);
      await site.setOffline(true);
      await site.setOffline(false);
      await site.page.evaluate(() => {
        window.dispatchEvent(new Event('offline'));
        window.dispatchEvent(new Event('online'));
      });
      await site.page.waitForTimeout(300);
      assert.equal(site.probe.count, probesAfterStart);
      assert.equal(await screenUp(site.page), true);
      assert.equal(site.page.url(), `${ORIGINS.app}/index.html`);
    } finally {
      await site.close();
    }
  });

  test('loading while the network is down does not cover the page', async () => {
    const site = await openSite(browser, { offline: true });
    try {
      site.serve(`${ORIGINS.app}/blank.html`, '<!DOCTYPE html><title>x</title><p>local</p>');
      await site.goto(`${ORIGINS.app}/blank.html`);
      await site.page.waitForTimeout(100);
      assert.equal(await screenUp(site.page), false);
      assert.equal(await site.page.evaluate(() => typeof window.__dorviOffline.show), 'function');
    } finally {
      await site.close();
    }
  });
});

async function waitFor(condition, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
