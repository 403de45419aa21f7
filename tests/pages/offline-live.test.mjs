// The guard watching the connection by itself on the live site, and staying out of the way
// on the embedded pages.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { LIVE_PAGE, ORIGINS, usePageTests } from './harness.mjs';

const { withSite } = usePageTests();

const LIVE_URL = `${ORIGINS.service}/invoices`;

// A live page of the service, loaded, before fn runs.
const onLivePage = (opts, fn) => withSite(opts, async (site) => {
  site.serve(LIVE_URL, LIVE_PAGE);
  await site.goto(LIVE_URL);
  return fn(site);
});

// Takes the network away and waits for the screen that this brings up.
async function dropNetwork(site) {
  await site.setOffline(true);
  await site.page.waitForSelector('#dorvi-offline');
}

const screenUp = (page) => page.evaluate(() => !!document.getElementById('dorvi-offline'));

// A mark that a reload wipes out.
const mark = (page) => page.evaluate(() => { window.notReloaded = true; });
const marked = (page) => page.evaluate(() => window.notReloaded === true);

// Notes when the guard's next reachability probe settles, and whether the page starts to
// unload (a reload dispatches beforeunload as it starts, before it asks the network).
const watchProbe = (page) => page.evaluate(() => {
  const fetch = window.fetch;
  window.unloadStarted = false;
  window.addEventListener('beforeunload', () => { window.unloadStarted = true; });
  window.probeSettled = new Promise((settled) => {
    window.fetch = function (...args) {
      const answer = fetch.apply(this, args);
      answer.then(settled, settled);
      return answer;
    };
  });
});

// Notes every request the page's scripts start with fetch, and whether the page starts to
// unload.
const watchFetches = (page) => page.evaluate(() => {
  const fetch = window.fetch;
  window.fetches = [];
  window.unloadStarted = false;
  window.addEventListener('beforeunload', () => { window.unloadStarted = true; });
  window.fetch = function (...args) {
    window.fetches.push(String(args[0]));
    return fetch.apply(this, args);
  };
});

// The barrier: the guard acts on the probe's answer in the microtasks that follow it, so
// once a task after the answer runs, any reload it decided on has begun. True when one has.
const probeHandled = (page) => page.evaluate(async () => {
  await window.probeSettled;
  await new Promise((resolve) => setTimeout(resolve, 0));
  return window.unloadStarted;
});

describe('live page', () => {
  test('going offline covers the page at once, without a probe and without a logo', () => onLivePage({}, async (site) => {
    await dropNetwork(site);
    assert.equal(site.probe.count, 0);
    assert.equal(await site.page.locator('#dorvi-offline img').count(), 0);
    assert.equal(await site.page.textContent('#dorvi-offline h1'), "You're offline");
  }));

  test('back online with the service answering: the screen goes and the page reloads', () => onLivePage({}, async (site) => {
    await dropNetwork(site);
    await mark(site.page);
    const reloaded = site.page.waitForEvent('load');
    await site.setOffline(false);
    await reloaded;
    assert.equal(site.probe.count, 1);
    assert.equal(site.hits(LIVE_URL), 2);
    assert.equal(await marked(site.page), false);
    assert.equal(await screenUp(site.page), false);
  }));

  test('back online while the service is still unreachable: the screen stays', () => onLivePage({}, async (site) => {
    await dropNetwork(site);
    await mark(site.page);
    await watchProbe(site.page);
    site.probe.fail();
    await site.setOffline(false);
    assert.equal(await probeHandled(site.page), false);
    assert.equal(site.probe.count, 1);
    assert.equal(await screenUp(site.page), true);
    assert.equal(await marked(site.page), true);
    assert.equal(site.hits(LIVE_URL), 1);
  }));

  test('an online event without the screen up neither covers nor reloads', () => onLivePage({}, async (site) => {
    await mark(site.page);
    await watchProbe(site.page);
    await site.page.evaluate(() => window.dispatchEvent(new Event('online')));
    assert.equal(await probeHandled(site.page), false);
    assert.equal(site.probe.count, 1);
    assert.equal(await screenUp(site.page), false);
    assert.equal(await marked(site.page), true);
  }));

  test('loading while the network is down shows the screen at once, without a probe', () => onLivePage({ offline: true }, async (site) => {
    assert.equal(await site.page.evaluate(() => navigator.onLine), false);
    assert.equal(await screenUp(site.page), true);
    assert.equal(site.probe.count, 0);
    assert.deepEqual(site.errors, []);
  }));

  test('its retry button reloads the page once the service answers', () => onLivePage({ offline: true }, async (site) => {
    await site.setOffline(false);
    // The online event probes and reloads by itself; put the screen back to press the button.
    await site.page.waitForFunction(() => !document.getElementById('dorvi-offline'));
    await site.page.evaluate(() => window.dispatchEvent(new Event('offline')));
    await mark(site.page);
    const reloaded = site.page.waitForEvent('load');
    await site.page.click('#dorvi-offline button');
    await reloaded;
    assert.equal(await marked(site.page), false);
  }));
});

describe('local page', () => {
  test('neither offline nor online events change anything', () => withSite({}, async (site) => {
    site.serveAssets();
    site.serve(`${ORIGINS.service}/dashboard`, LIVE_PAGE);
    site.probe.fail(); // the startup page puts its screen up
    await site.goto(`${ORIGINS.app}/index.html`);
    await site.page.waitForSelector('#dorvi-offline');
    const probesAfterStart = site.probe.count;

    site.probe.answer(200);
    await watchFetches(site.page);
    await site.setOfflineAndWait(true);
    await site.setOfflineAndWait(false);
    // Listeners run within dispatchEvent; a task later, what they started has started.
    const started = await site.page.evaluate(async () => {
      window.dispatchEvent(new Event('offline'));
      window.dispatchEvent(new Event('online'));
      await new Promise((resolve) => setTimeout(resolve, 0));
      return { fetches: window.fetches, unloadStarted: window.unloadStarted };
    });
    assert.deepEqual(started, { fetches: [], unloadStarted: false });
    assert.equal(site.probe.count, probesAfterStart);
    assert.equal(await screenUp(site.page), true);
    assert.equal(site.page.url(), `${ORIGINS.app}/index.html`);
  }));

  test('loading while the network is down does not cover the page', () => withSite({ offline: true }, async (site) => {
    site.serve(`${ORIGINS.app}/blank.html`, '<!DOCTYPE html><title>x</title><p>local</p>');
    // The guard decides at document start, before the load event goto waits for.
    await site.goto(`${ORIGINS.app}/blank.html`);
    assert.equal(await screenUp(site.page), false);
    assert.equal(await site.page.evaluate(() => typeof window.__dorviOffline.show), 'function');
  }));
});

async function waitFor(condition, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
