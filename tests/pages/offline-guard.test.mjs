// The connection guard's object: where it exists, its texts, show/hide and the probe.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { LIVE_PAGE, ORIGINS, PROBE_URL, navigatorSays, usePageTests } from './harness.mjs';

const { withSite } = usePageTests();

function screenTexts(page) {
  return page.evaluate(() => {
    const screen = document.getElementById('dorvi-offline');
    if (!screen) return null;
    const text = (selector) => screen.querySelector(selector)?.textContent;
    return { title: text('h1'), body: text('p'), button: text('button') };
  });
}

// navigator.language reads exactly `value`, whatever the browser's locale.
const languageIs = (value) => navigatorSays({ language: value });

const ENGLISH = {
  title: "You're offline",
  body: 'Dorvi needs an internet connection. Check your Wi-Fi or network cable, then try again.',
  button: 'Try again',
};
const GERMAN = {
  title: 'Keine Internetverbindung',
  body: 'Dorvi benötigt eine Internetverbindung. Prüfe dein WLAN oder Netzwerkkabel und versuche es erneut.',
  button: 'Erneut versuchen',
};
const HUNGARIAN = {
  title: 'Nincs internetkapcsolat',
  body: 'A Dorvi működéséhez internetkapcsolat szükséges. Ellenőrizd a Wi-Fi-t vagy a hálózati kábelt, majd próbáld újra.',
  button: 'Újrapróbálom',
};
const TURKISH = {
  title: 'İnternet bağlantısı yok',
  body: 'Dorvi için internet bağlantısı gerekir. Wi-Fi veya ağ kablonuzu kontrol edip tekrar deneyin.',
  button: 'Tekrar dene',
};

describe('language of the screen', () => {
  const cases = [
    ['de-AT', GERMAN],
    ['TR', TURKISH],
    ['hu-HU', HUNGARIAN],
    ['pt-BR', ENGLISH],
    ['zh', ENGLISH],
    ['fr-FR', ENGLISH],
    ['', ENGLISH],
    [undefined, ENGLISH],
  ];
  for (const [language, expected] of cases) {
    test(`navigator.language ${JSON.stringify(language)}`, () =>
      withSite({ scripts: [languageIs(language), 'offline.js'] }, async (site) => {
        site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
        await site.goto(`${ORIGINS.service}/`);
        await site.page.evaluate(() => window.__dorviOffline.show(() => {}));
        assert.deepEqual(await screenTexts(site.page), expected);
      }));
  }

  test('the browser locale hu-HU reads Hungarian, also while checking', () =>
    withSite({ locale: 'hu-HU', clock: true }, async (site) => {
      site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.service}/`);
      site.probe.hang();
      await site.page.evaluate(() => window.__dorviOffline.show(() => {}));
      assert.deepEqual(await screenTexts(site.page), HUNGARIAN);
      await site.page.click('#dorvi-offline button');
      assert.equal((await screenTexts(site.page)).button, 'Kapcsolat ellenőrzése...');
    }));

  test('texts are plain text, never markup', () =>
    withSite({ scripts: [languageIs('en'), 'offline.js'] }, async (site) => {
      site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.service}/`);
      await site.page.evaluate(() => window.__dorviOffline.show(() => {}));
      const children = await site.page.evaluate(() =>
        [...document.querySelectorAll('#dorvi-offline h1, #dorvi-offline p, #dorvi-offline button')].map((e) => e.children.length));
      assert.deepEqual(children, [0, 0, 0]);
    }));
});

describe('host gate', () => {
  const cases = [
    { name: 'app host (local page)', url: `${ORIGINS.app}/index.html`, defined: true, logo: true },
    { name: 'service host', url: `${ORIGINS.service}/account`, defined: true, logo: false },
    { name: 'www host', url: `${ORIGINS.www}/`, defined: true, logo: false },
    { name: 'other site', url: 'https://example.org/', defined: false },
    { name: 'subdomain of the service', url: 'https://help.dorvi.test/', defined: false },
    { name: 'service host as a prefix', url: 'https://dorvi.test.example.org/', defined: false },
    { name: 'app host as a prefix', url: 'http://dorvi.localhost.example.org/', defined: false },
  ];
  for (const c of cases) {
    test(c.name, () =>
      withSite({}, async (site) => {
        site.serve(c.url, LIVE_PAGE);
        await site.goto(c.url);
        const defined = await site.page.evaluate(() => typeof window.__dorviOffline !== 'undefined');
        assert.equal(defined, c.defined);
        if (!c.defined) {
          // Nothing is installed either: losing the network leaves the page alone.
          await site.setOfflineAndWait(true);
          assert.equal(await site.page.$('#dorvi-offline'), null);
          return;
        }
        await site.page.evaluate(() => window.__dorviOffline.show(() => {}));
        assert.equal(await site.page.locator('#dorvi-offline .card img').count(), c.logo ? 1 : 0);
      }));
  }
});

describe('show and hide', () => {
  test('the screen is a role=alert element after the body, with style, card and typed button', () =>
    withSite({}, async (site) => {
      site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.service}/`);
      await site.page.evaluate(() => window.__dorviOffline.show(() => {}));
      const shape = await site.page.evaluate(() => {
        const screen = document.getElementById('dorvi-offline');
        return {
          parent: screen.parentElement === document.documentElement,
          last: document.documentElement.lastElementChild === screen,
          role: screen.getAttribute('role'),
          children: [...screen.children].map((e) => e.tagName + (e.className ? `.${e.className}` : '')),
          card: [...screen.querySelector('.card').children].map((e) => e.tagName),
          buttonType: screen.querySelector('button').getAttribute('type'),
        };
      });
      assert.deepEqual(shape, {
        parent: true, last: true, role: 'alert', children: ['STYLE', 'DIV.card'], card: ['H1', 'P', 'BUTTON'], buttonType: 'button',
      });
    }));

  test('show twice keeps one screen and the first callback', () =>
    withSite({}, async (site) => {
      site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.service}/`);
      await site.page.evaluate(() => {
        window.calls = [];
        window.__dorviOffline.show(() => window.calls.push('first'));
        window.__dorviOffline.show(() => window.calls.push('second'));
      });
      assert.equal(await site.page.locator('#dorvi-offline').count(), 1);
      await site.page.click('#dorvi-offline button');
      await site.page.waitForFunction(() => window.calls.length > 0);
      assert.deepEqual(await site.page.evaluate(() => window.calls), ['first']);
      assert.equal(await site.page.locator('#dorvi-offline').count(), 0);
    }));

  test('hide removes the screen without calling back, and does nothing when none is up', () =>
    withSite({}, async (site) => {
      site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.service}/`);
      const result = await site.page.evaluate(() => {
        window.calls = 0;
        const guard = window.__dorviOffline;
        guard.hide();
        guard.show(() => { window.calls += 1; });
        const shown = !!document.getElementById('dorvi-offline');
        guard.hide();
        return { shown, after: !!document.getElementById('dorvi-offline'), calls: window.calls };
      });
      assert.deepEqual(result, { shown: true, after: false, calls: 0 });
      assert.deepEqual(site.errors, []);
    }));

  test('the screen style, root properties included, leaves with the screen', () =>
    withSite({}, async (site) => {
      site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.service}/`);
      const brand = () => site.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--brand').trim());
      assert.equal(await brand(), '');
      await site.page.evaluate(() => window.__dorviOffline.show(() => {}));
      assert.equal((await brand()).toUpperCase(), '#C6A146');
      await site.page.evaluate(() => window.__dorviOffline.hide());
      assert.equal(await brand(), '');
    }));
});

describe('reachability probe', () => {
  const reachable = (page) => page.evaluate(() => window.__dorviOffline.reachable());

  for (const status of [200, 404, 500, 503]) {
    test(`an answer with status ${status} counts as reachable`, () =>
      withSite({}, async (site) => {
        site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
        await site.goto(`${ORIGINS.service}/`);
        site.probe.answer(status);
        assert.equal(await reachable(site.page), true);
      }));
  }

  test('a failed connection counts as unreachable', () =>
    withSite({}, async (site) => {
      site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.service}/`);
      site.probe.fail();
      assert.equal(await reachable(site.page), false);
    }));

  test('the probe asks the service host, never the www host, as a no-cors no-store request', () =>
    withSite({
      scripts: [{
        content: `const realFetch = window.fetch;
          window.fetchCalls = [];
          window.fetch = (url, init = {}) => {
            window.fetchCalls.push({ url: String(url), mode: init.mode, cache: init.cache, signal: init.signal instanceof AbortSignal });
            return realFetch(url, init);
          };`,
      }, 'offline.js'],
    }, async (site) => {
      site.serve(`${ORIGINS.www}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.www}/`);
      assert.equal(await reachable(site.page), true);
      assert.deepEqual(await site.page.evaluate(() => window.fetchCalls), [
        { url: PROBE_URL, mode: 'no-cors', cache: 'no-store', signal: true },
      ]);
      assert.equal(site.probe.count, 1);
    }));

  test('a probe that never answers is unreachable at 6000 ms, not before', () =>
    withSite({ clock: true }, async (site) => {
      site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.service}/`);
      site.probe.hang();
      await site.page.evaluate(() => {
        window.result = 'pending';
        window.__dorviOffline.reachable().then((ok) => { window.result = ok; });
      });
      await site.page.waitForFunction(() => true); // let the request start
      assert.equal(site.probe.count, 1);
      await site.page.clock.runFor(5999);
      assert.equal(await site.page.evaluate(() => window.result), 'pending');
      await site.page.clock.runFor(1);
      await site.page.waitForFunction(() => window.result !== 'pending');
      assert.equal(await site.page.evaluate(() => window.result), false);
    }));

  test('reachable() resolves false instead of rejecting when fetch itself throws', () =>
    withSite({
      scripts: ['offline.js', { content: 'window.fetch = () => { throw new TypeError("blocked"); };' }],
    }, async (site) => {
      site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.service}/`);
      assert.equal(await reachable(site.page), false);
      assert.deepEqual(site.errors, []);
    }));
});

describe('retry button', () => {
  test('fails, stays, then succeeds: checking state, one probe per press, callback after removal', () =>
    withSite({ clock: true }, async (site) => {
      site.serve(`${ORIGINS.service}/`, LIVE_PAGE);
      await site.goto(`${ORIGINS.service}/`);
      const button = site.page.locator('#dorvi-offline button');
      const state = () => site.page.evaluate(() => {
        const b = document.querySelector('#dorvi-offline button');
        return b ? { text: b.textContent, disabled: b.disabled } : null;
      });
      await site.page.evaluate(() => {
        window.calls = [];
        window.__dorviOffline.show(() => window.calls.push(!!document.getElementById('dorvi-offline')));
      });

      // A probe that hangs keeps the button checking until the time limit.
      site.probe.hang();
      await button.click();
      assert.deepEqual(await state(), { text: 'Checking connection...', disabled: true });
      await site.page.clock.runFor(5999);
      assert.deepEqual(await state(), { text: 'Checking connection...', disabled: true });
      await site.page.clock.runFor(1);
      await site.page.waitForFunction(() => !document.querySelector('#dorvi-offline button').disabled);
      assert.deepEqual(await state(), { text: 'Try again', disabled: false });

      // A refused connection: the screen stays as it was.
      site.probe.fail();
      await button.click();
      await site.page.waitForFunction(() => !document.querySelector('#dorvi-offline button').disabled);
      assert.deepEqual(await state(), { text: 'Try again', disabled: false });
      assert.deepEqual(await site.page.evaluate(() => window.calls), []);

      // The service answers: the screen goes first, then the callback runs once.
      site.probe.answer(200);
      await button.click();
      await site.page.waitForFunction(() => window.calls.length > 0);
      assert.deepEqual(await site.page.evaluate(() => window.calls), [false]);
      assert.equal(site.probe.count, 3);
      assert.deepEqual(site.errors, []);
    }));
});
