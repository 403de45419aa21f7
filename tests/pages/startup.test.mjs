// The startup page: check the service, then go to the dashboard or put up the screen.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { LIVE_PAGE, ORIGINS, usePageTests } from './harness.mjs';

const { withSite } = usePageTests();

const START_URL = `${ORIGINS.app}/index.html`;
const DASHBOARD = `${ORIGINS.service}/dashboard`;

// Entries in the tab's history after its initial blank page: location.replace() keeps the
// startup page out of it, so the dashboard is the only one.
async function historyAfterFreshTab(page) {
  return (await page.evaluate(() => history.length)) - 1;
}

// The embedded pages on the app host and the dashboard on the service host, before fn runs.
const startup = (opts, fn) => withSite(opts, async (site) => {
  site.serveAssets();
  site.serve(DASHBOARD, LIVE_PAGE);
  return fn(site);
});

describe('startup page', () => {
  test('with the service reachable it replaces itself with the dashboard', () => startup({}, async (site) => {
    await Promise.all([site.page.waitForURL(DASHBOARD), site.page.goto(START_URL)]);
    assert.equal(site.probe.count, 1);
    assert.equal(await historyAfterFreshTab(site.page), 1);
    await site.page.goBack();
    assert.equal(site.page.url(), 'about:blank');
    assert.deepEqual(site.errors, []);
  }));

  test('with the service unreachable it shows the screen with the logo, and retry goes on', () => startup({}, async (site) => {
    site.probe.fail();
    await site.goto(START_URL);
    await site.page.waitForSelector('#dorvi-offline');
    const logo = await site.page.evaluate(() => {
      const img = document.querySelector('#dorvi-offline img');
      return { src: img.src, alt: img.getAttribute('alt'), loaded: img.complete && img.naturalWidth === 256 };
    });
    assert.deepEqual(logo, { src: `${ORIGINS.app}/logo.png`, alt: '', loaded: true });
    assert.equal(site.page.url(), START_URL);
    // Nothing moves while the screen waits: neither its logo nor the startup logo beneath.
    const moving = await site.page.evaluate(() => document.getAnimations().map((a) => a.animationName));
    assert.deepEqual(moving, []);

    // A failed retry stays; a successful one goes to the dashboard.
    await site.page.click('#dorvi-offline button');
    await site.page.waitForFunction(() => document.querySelector('#dorvi-offline button').textContent === 'Try again');
    assert.equal(site.page.url(), START_URL);
    site.probe.answer(200);
    await Promise.all([site.page.waitForURL(DASHBOARD), site.page.click('#dorvi-offline button')]);
    assert.equal(await historyAfterFreshTab(site.page), 1);
    assert.deepEqual(site.errors, []);
  }));

  test('a service that never answers brings up the screen at 6000 ms', () => startup({ clock: true }, async (site) => {
    site.probe.hang();
    await site.goto(START_URL);
    await site.page.clock.runFor(5999);
    assert.equal(await site.page.$('#dorvi-offline'), null);
    await site.page.clock.runFor(1);
    await site.page.waitForSelector('#dorvi-offline');
  }));

  test('the logo pulses at 72 px, and stands still when reduced motion is asked for', async () => {
    const pulsing = { name: 'pulse', duration: '1.6s', timing: 'ease-in-out', count: 'infinite' };
    const still = { name: 'none', duration: '0s', timing: 'ease', count: '1' };
    for (const [reducedMotion, animation] of [['no-preference', pulsing], ['reduce', still]]) {
      await startup({ reducedMotion }, async (site) => {
        site.probe.hang();
        await site.goto(START_URL);
        const img = await site.page.evaluate(() => {
          const s = getComputedStyle(document.querySelector('body > img'));
          return {
            animation: {
              name: s.animationName, duration: s.animationDuration, timing: s.animationTimingFunction, count: s.animationIterationCount,
            },
            box: [s.width, s.height, s.borderRadius],
            running: document.getAnimations().length,
          };
        });
        assert.deepEqual(img, {
          animation, box: ['72px', '72px', '18px'], running: reducedMotion === 'reduce' ? 0 : 1,
        }, reducedMotion);
      });
    }
  });

  test('the pulse key frames breathe between 0.55 and full opacity', () => startup({}, async (site) => {
    site.probe.hang();
    await site.goto(START_URL);
    const frames = await site.page.evaluate(() =>
      document.getAnimations()[0].effect.getKeyframes().map((k) => [k.offset, k.opacity, k.transform]));
    assert.deepEqual(frames, [[0, '0.55', 'scale(0.97)'], [0.5, '1', 'scale(1)'], [1, '0.55', 'scale(0.97)']]);
  }));

  test('the background follows the colour scheme before and during the check', async () => {
    for (const [colorScheme, background] of [['light', 'rgb(254, 251, 246)'], ['dark', 'rgb(31, 30, 28)']]) {
      await startup({ colorScheme }, async (site) => {
        site.probe.hang();
        await site.goto(START_URL);
        const bg = await site.page.evaluate(() =>
          [document.documentElement, document.body].map((e) => getComputedStyle(e).backgroundColor));
        assert.deepEqual(bg, [background, background], colorScheme);
      });
    }
  });

  test('the document is what the window expects', () => startup({}, async (site) => {
    site.probe.hang();
    await site.goto(START_URL);
    const doc = await site.page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      title: document.title,
      viewport: document.querySelector('meta[name=viewport]').content,
      body: [...document.body.children].map((e) => e.tagName),
      img: [document.querySelector('body > img').getAttribute('src'), document.querySelector('body > img').alt],
      styles: document.styleSheets.length,
    }));
    assert.deepEqual(doc, {
      lang: 'en', charset: 'UTF-8', title: 'Dorvi', viewport: 'width=device-width, initial-scale=1.0',
      body: ['IMG', 'SCRIPT'], img: ['logo.png', 'Dorvi'], styles: 1,
    });
  }));
});
