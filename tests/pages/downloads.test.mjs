// The download script: link and window.open interception, and the download toast.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { ORIGINS, navigatorSays, usePageTests } from './harness.mjs';

const { withSite } = usePageTests();

const PAGE_URL = `${ORIGINS.service}/documents`;
const INVOICE_URL = `${ORIGINS.service}/files/invoice.pdf`;

// A live-site page with the kinds of links the interception must tell apart. The page's own
// click listener (bubble phase, on the document) records what it sees on these links and then
// cancels the click, so links that are left alone do not open windows during the test. (The
// script's hidden download link has no id; its click reaches the page too and must go on.)
const LINKS_PAGE = `<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<a id="same" href="/files/invoice.pdf" target="_blank"><span id="inner">Invoice</span></a>
<a id="other" href="${ORIGINS.www}/files/invoice.pdf" target="_blank">Other site</a>
<a id="with-download" href="/files/invoice.pdf" target="_blank" download>Has download</a>
<a id="no-target" href="/files/invoice.pdf">Same window</a>
<a id="blob" target="_blank">Blob</a>
<script>
  window.seen = [];
  document.addEventListener('click', (e) => {
    const link = e.target.closest('a');
    if (!link?.id) return;
    window.seen.push({ id: link.id, prevented: e.defaultPrevented });
    e.preventDefault();
  });
  document.getElementById('blob').href = URL.createObjectURL(new Blob(['hello'], { type: 'text/plain' }));
</script></body></html>`;

function linksSite(opts = {}) {
  return withSite.bind(null, { scripts: ['downloads.js'], ...opts });
}

async function openLinks(site) {
  site.serve(PAGE_URL, LINKS_PAGE);
  site.serve(INVOICE_URL, { contentType: 'application/pdf', body: '%PDF-1.4 test' });
  await site.goto(PAGE_URL);
}

describe('link interception', () => {
  test('a same-site link with target _blank downloads instead of opening a window', () =>
    linksSite()(async (site) => {
      await openLinks(site);
      const popups = [];
      site.context.on('page', (p) => popups.push(p));
      const [download] = await Promise.all([site.page.waitForEvent('download'), site.page.click('#inner')]);
      assert.equal(download.url(), INVOICE_URL);
      assert.deepEqual(await site.page.evaluate(() => window.seen), [], 'no other listener saw the click');
      assert.equal(await site.page.locator('a[download]').count(), 1, 'the hidden link is removed again');
      assert.equal(popups.length, 0);
      assert.deepEqual(site.errors, []);
    }));

  test('a blob link with target _blank downloads', () =>
    linksSite()(async (site) => {
      await openLinks(site);
      const [download] = await Promise.all([site.page.waitForEvent('download'), site.page.click('#blob')]);
      assert.match(download.url(), /^blob:https:\/\/dorvi\.test\//);
      assert.equal(fs.readFileSync(await download.path(), 'utf8'), 'hello');
      assert.deepEqual(await site.page.evaluate(() => window.seen), []);
    }));

  for (const modifier of ['Control', 'Shift', 'Meta', 'Alt']) {
    test(`a ${modifier}-click on a same-site link also downloads`, () =>
      linksSite()(async (site) => {
        await openLinks(site);
        const [download] = await Promise.all([
          site.page.waitForEvent('download'),
          site.page.click('#same', { modifiers: [modifier] }),
        ]);
        assert.equal(download.url(), INVOICE_URL);
        assert.deepEqual(await site.page.evaluate(() => window.seen), []);
      }));
  }

  test('other-site links, links with download and links without target _blank are left alone', () =>
    linksSite()(async (site) => {
      await openLinks(site);
      for (const id of ['other', 'with-download', 'no-target']) await site.page.click(`#${id}`);
      assert.deepEqual(await site.page.evaluate(() => window.seen), [
        { id: 'other', prevented: false },
        { id: 'with-download', prevented: false },
        { id: 'no-target', prevented: false },
      ]);
    }));

  test('a page with an opaque origin has no local links but blobs', () =>
    linksSite()(async (site) => {
      // A data: document's origin serializes as "null", as does a URL of an unknown scheme.
      await site.goto(`data:text/html,${encodeURIComponent('<a id="x" href="mailto:a@b.test" target="_blank">mail</a>' +
        '<script>document.addEventListener("click", (e) => { if (e.target.id !== "x") return; window.prevented = e.defaultPrevented; e.preventDefault(); })</script>')}`);
      assert.equal(await site.page.evaluate(() => location.origin), 'null');
      await site.page.click('#x');
      assert.equal(await site.page.evaluate(() => window.prevented), false);
    }));
});

describe('window.open', () => {
  for (const [label, address] of [['a same-site address', INVOICE_URL], ['a relative path', 'files/invoice.pdf']]) {
    test(`with ${label} returns null and downloads`, () =>
      linksSite()(async (site) => {
        await openLinks(site);
        const [download, result] = await Promise.all([
          site.page.waitForEvent('download'),
          site.page.evaluate((a) => window.open(a, '_blank'), address),
        ]);
        assert.equal(result, null);
        assert.equal(download.url(), new URL(address, PAGE_URL).href);
      }));
  }

  const builtIn = [
    ['another site', `window.open(${JSON.stringify(`${ORIGINS.www}/x`)})`, `${ORIGINS.www}/x`],
    ['no argument', 'window.open()', 'about:blank'],
    ['an empty address', "window.open('')", 'about:blank'],
  ];
  for (const [label, call, expected] of builtIn) {
    test(`with ${label} is the built-in one`, () =>
      linksSite()(async (site) => {
        await openLinks(site);
        site.serve(`${ORIGINS.www}/x`, '<p>other site</p>');
        const downloads = [];
        site.page.on('download', (d) => downloads.push(d));
        const [popup, opened] = await Promise.all([
          site.page.waitForEvent('popup'),
          site.page.evaluate(`(${call}) !== null`),
        ]);
        assert.equal(opened, true);
        assert.equal(popup.url(), expected);
        assert.equal(downloads.length, 0);
      }));
  }
});

// Toast -------------------------------------------------------------------------------------

const TOAST_PAGE = '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><h1>Live</h1></body></html>';

function toastSite(opts, fn) {
  return withSite({ scripts: ['downloads.js'], clock: true, ...opts }, async (site) => {
    site.serve(PAGE_URL, TOAST_PAGE);
    await site.goto(PAGE_URL);
    return fn(site);
  });
}

// The toast as the user sees it: texts, dot colour and pulse, button, visibility.
function toast(page) {
  return page.evaluate(() => {
    const boxes = document.querySelectorAll('[role="status"]');
    if (boxes.length === 0) return null;
    const box = boxes[0];
    const [dot, message, button] = box.children;
    return {
      boxes: boxes.length,
      ariaLive: box.getAttribute('aria-live'),
      message: message?.textContent,
      title: message?.title,
      dot: getComputedStyle(dot).backgroundColor,
      pulsing: dot.getAnimations().length > 0,
      button: button ? button.textContent : null,
      buttonType: button?.type,
      children: box.children.length,
      opacity: box.style.opacity,
      transform: box.style.transform,
    };
  });
}

const GOLD = 'rgb(198, 161, 70)';
const RED = 'rgb(197, 83, 75)';
const call = (page, expression) => page.evaluate(expression);

describe('toast states', () => {
  test('start shows a running notice with a pulsing gold dot and no button', () =>
    toastSite({}, async (site) => {
      await call(site.page, 'window.__dorviDownload.start("invoice (1).pdf")');
      const shown = await toast(site.page);
      assert.deepEqual(
        { message: shown.message, title: shown.title, dot: shown.dot, pulsing: shown.pulsing, button: shown.button, ariaLive: shown.ariaLive },
        { message: 'Downloading: invoice (1).pdf', title: 'Downloading: invoice (1).pdf', dot: GOLD, pulsing: true, button: null, ariaLive: 'polite' });
    }));

  test('done with a path shows the reveal button; with null or an empty path it does not', () =>
    toastSite({}, async (site) => {
      await call(site.page, 'window.__dorviDownload.done("invoice.pdf", "/home/u/Downloads/invoice.pdf")');
      let shown = await toast(site.page);
      assert.equal(shown.message, 'Saved to Downloads: invoice.pdf');
      assert.equal(shown.dot, GOLD);
      assert.equal(shown.pulsing, false);
      assert.equal(shown.button, 'Show in folder');
      assert.equal(shown.buttonType, 'button');
      for (const path of ['null', '""', 'undefined', '42']) {
        await call(site.page, `window.__dorviDownload.done("invoice.pdf", ${path})`);
        shown = await toast(site.page);
        assert.equal(shown.button, null, path);
        assert.equal(shown.children, 2);
      }
    }));

  test('fail shows the red dot and no button, whatever the second argument', () =>
    toastSite({}, async (site) => {
      await call(site.page, 'window.__dorviDownload.fail("download", "/home/u/Downloads/download")');
      const shown = await toast(site.page);
      assert.equal(shown.message, 'Download failed: download');
      assert.equal(shown.dot, RED);
      assert.equal(shown.pulsing, false);
      assert.equal(shown.button, null);
    }));

  test('each report replaces the previous notice in the same box', () =>
    toastSite({}, async (site) => {
      await call(site.page, 'window.__dorviDownload.start("a.pdf")');
      await call(site.page, 'window.__dorviDownload.done("b.pdf", "/d/b.pdf")');
      await call(site.page, 'window.__dorviDownload.fail("c.pdf")');
      const shown = await toast(site.page);
      assert.equal(shown.boxes, 1);
      assert.equal(shown.children, 2);
      assert.equal(shown.message, 'Download failed: c.pdf');
    }));

  test('names are set as plain text', () =>
    toastSite({}, async (site) => {
      await call(site.page, 'window.__dorviDownload.start("<img src=x onerror=window.hit=1>.pdf")');
      assert.equal((await toast(site.page)).message, 'Downloading: <img src=x onerror=window.hit=1>.pdf');
      assert.equal(await site.page.locator('[role="status"] img').count(), 0);
    }));

  test('a report before the page has a body is dropped, and bad arguments throw nothing', () =>
    withSite({
      scripts: ['downloads.js', { content: 'window.early = !document.body; window.__dorviDownload.start("early.pdf");' }],
    }, async (site) => {
      site.serve(PAGE_URL, TOAST_PAGE);
      await site.goto(PAGE_URL);
      assert.equal(await site.page.evaluate(() => window.early), true);
      assert.equal(await toast(site.page), null);
      const threw = await site.page.evaluate(() => {
        try {
          window.__dorviDownload.start(Symbol('x'));
          window.__dorviDownload.done({ toString() { throw new Error('boom'); } }, '/p');
          return false;
        } catch (e) {
          return true;
        }
      });
      assert.equal(threw, false);
      assert.deepEqual(site.errors, []);
    }));
});

describe('toast texts', () => {
  const cases = [
    ['en-US', {}, ['Downloading: x', 'Saved to Downloads: x', 'Download failed: x', 'Show in folder']],
    ['de-DE', {}, ['Wird heruntergeladen: x', 'In Downloads gespeichert: x', 'Download fehlgeschlagen: x', 'Im Ordner zeigen']],
    ['de-DE', { platform: 'MacIntel' }, ['Wird heruntergeladen: x', 'In Downloads gespeichert: x', 'Download fehlgeschlagen: x', 'Im Finder zeigen']],
    ['hu-HU', {}, ['Letöltés: x', 'Mentve a Letöltésekbe: x', 'A letöltés nem sikerült: x', 'Megjelenítés a mappában']],
    ['hu', { platform: 'macintosh' }, ['Letöltés: x', 'Mentve a Letöltésekbe: x', 'A letöltés nem sikerült: x', 'Megjelenítés a Finderben']],
    ['TR', {}, ['İndiriliyor: x', 'İndirilenler klasörüne kaydedildi: x', 'İndirme başarısız: x', 'Klasörde göster']],
    ['tr-TR', { platform: 'MacIntel' }, ['İndiriliyor: x', 'İndirilenler klasörüne kaydedildi: x', 'İndirme başarısız: x', "Finder'da göster"]],
    ['fr-FR', {}, ['Downloading: x', 'Saved to Downloads: x', 'Download failed: x', 'Show in folder']],
    ['', {}, ['Downloading: x', 'Saved to Downloads: x', 'Download failed: x', 'Show in folder']],
    // The user agent decides only when the platform text is empty.
    ['en', { platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)' }, ['Downloading: x', 'Saved to Downloads: x', 'Download failed: x', 'Show in Finder']],
    ['en', { platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (Macintosh)' }, ['Downloading: x', 'Saved to Downloads: x', 'Download failed: x', 'Show in folder']],
  ];
  for (const [language, nav, expected] of cases) {
    test(`${JSON.stringify(language)} ${JSON.stringify(nav)}`, () =>
      withSite({ scripts: [navigatorSays({ language, ...nav }), 'downloads.js'] }, async (site) => {
        site.serve(PAGE_URL, TOAST_PAGE);
        await site.goto(PAGE_URL);
        const seen = [];
        await call(site.page, 'window.__dorviDownload.start("x")');
        seen.push((await toast(site.page)).message);
        await call(site.page, 'window.__dorviDownload.done("x", "/d/x")');
        const done = await toast(site.page);
        seen.push(done.message);
        await call(site.page, 'window.__dorviDownload.fail("x")');
        seen.push((await toast(site.page)).message);
        seen.push(done.button);
        assert.deepEqual(seen, expected);
      }));
  }
});

describe('toast timing', () => {
  const visible = async (page) => (await toast(page)).opacity === '1';

  test('it fades in and slides up on the next frame', () =>
    toastSite({}, async (site) => {
      await call(site.page, 'window.__dorviDownload.start("a.pdf")');
      const before = await toast(site.page);
      assert.deepEqual([before.opacity, before.transform], ['0', 'translateY(8px)']);
      await site.page.clock.runFor(20);
      const afterFrame = await toast(site.page);
      assert.deepEqual([afterFrame.opacity, afterFrame.transform], ['1', 'none']);
      const style = await site.page.evaluate(() => document.querySelector('[role="status"]').style.transition);
      assert.match(style, /opacity 0\.2s/);
      assert.match(style, /transform 0\.2s/);
    }));

  const timers = [
    ['done("a.pdf", "/d/a.pdf")', 8000, 'Saved to Downloads: a.pdf'],
    ['fail("a.pdf")', 7000, 'Download failed: a.pdf'],
  ];
  for (const [report, ms, message] of timers) {
    test(`${report.split('(')[0]} hides after ${ms} ms`, () =>
      toastSite({}, async (site) => {
        await call(site.page, `window.__dorviDownload.${report}`);
        await site.page.clock.runFor(ms - 1);
        assert.equal(await visible(site.page), true);
        await site.page.clock.runFor(1);
        const hidden = await toast(site.page);
        assert.deepEqual([hidden.opacity, hidden.transform], ['0', 'translateY(8px)']);
        assert.equal(hidden.message, message, 'the box stays in the document, transparent');
      }));
  }

  test('a running notice has no timer', () =>
    toastSite({}, async (site) => {
      await call(site.page, 'window.__dorviDownload.start("a.pdf")');
      await site.page.clock.runFor(10 * 60 * 1000);
      assert.equal(await visible(site.page), true);
    }));

  test('a newer report cancels the pending hide; overlapping downloads each show again', () =>
    toastSite({}, async (site) => {
      await call(site.page, 'window.__dorviDownload.start("one.pdf")');
      await call(site.page, 'window.__dorviDownload.start("two.pdf")');
      await call(site.page, 'window.__dorviDownload.done("one.pdf", "/d/one.pdf")');
      await site.page.clock.runFor(5000);
      await call(site.page, 'window.__dorviDownload.start("three.pdf")');
      await site.page.clock.runFor(5000); // past the first notice's 8000 ms
      assert.equal(await visible(site.page), true);
      assert.equal((await toast(site.page)).message, 'Downloading: three.pdf');
      await call(site.page, 'window.__dorviDownload.done("two.pdf", "/d/two.pdf")');
      await site.page.clock.runFor(20);
      assert.equal(await visible(site.page), true);
      await site.page.clock.runFor(8000);
      assert.equal(await visible(site.page), false);
      // A hidden box is reused by the next notice and fades in again.
      await call(site.page, 'window.__dorviDownload.fail("three.pdf")');
      await site.page.clock.runFor(20);
      assert.equal(await visible(site.page), true);
      assert.equal((await toast(site.page)).boxes, 1);
    }));

  test('a box removed by the page is replaced by a new one', () =>
    toastSite({}, async (site) => {
      await call(site.page, 'window.__dorviDownload.start("a.pdf")');
      await site.page.evaluate(() => document.querySelector('[role="status"]').remove());
      await call(site.page, 'window.__dorviDownload.fail("a.pdf")');
      await site.page.clock.runFor(20);
      const shown = await toast(site.page);
      assert.equal(shown.message, 'Download failed: a.pdf');
      assert.equal(shown.opacity, '1');
    }));
});

describe('toast layout', () => {
  // The box, its message and button as laid out after a `done` report of `name`.
  async function laidOut(page, name) {
    await call(page, `window.__dorviDownload.done(${JSON.stringify(name)}, "/d/x.pdf")`);
    await page.clock.runFor(20);
    return page.evaluate(() => {
      const el = document.querySelector('[role="status"]');
      const message = el.children[1];
      const button = el.children[2].getBoundingClientRect();
      const rect = el.getBoundingClientRect();
      const cs = getComputedStyle(message);
      return {
        contentWidth: parseFloat(getComputedStyle(el).width), left: rect.left,
        right: getComputedStyle(el).right, bottom: getComputedStyle(el).bottom,
        zIndex: getComputedStyle(el).zIndex, position: getComputedStyle(el).position,
        cut: message.scrollWidth > message.clientWidth, overflow: cs.textOverflow, wrap: cs.whiteSpace,
        title: message.title, buttonInside: button.right <= rect.right && button.width > 0,
      };
    });
  }

  test('a long name is cut with an ellipsis inside the 600px box and the tooltip has it all', () =>
    toastSite({}, async (site) => {
      const name = `${'Quarterly report for the board '.repeat(6)}final.pdf`;
      const box = await laidOut(site.page, name);
      assert.equal(box.contentWidth, 600);
      assert.deepEqual([box.right, box.bottom], ['20px', '20px']);
      assert.deepEqual([box.position, box.zIndex], ['fixed', '2147483647']);
      assert.deepEqual([box.cut, box.overflow, box.wrap], [true, 'ellipsis', 'nowrap']);
      assert.equal(box.title, `Saved to Downloads: ${name}`);
      assert.equal(box.buttonInside, true);
    }));

  test('a name that fits is shown whole, the box only as wide as it needs', () =>
    toastSite({}, async (site) => {
      const box = await laidOut(site.page, 'invoice-2024-017-acme.pdf');
      assert.equal(box.cut, false, JSON.stringify(box));
      assert.ok(box.contentWidth > 360 && box.contentWidth < 600, `width ${box.contentWidth}`);
      assert.equal(box.buttonInside, true);
    }));

  test('in a narrow window the box keeps a margin on the left too', () =>
    toastSite({ viewport: { width: 420, height: 600 } }, async (site) => {
      const box = await laidOut(site.page, `${'long name '.repeat(20)}.pdf`);
      assert.ok(box.left >= 20, `left ${box.left}`);
      assert.equal(box.cut, true);
      assert.equal(box.buttonInside, true);
    }));
});

describe('reveal button', () => {
  test('asks the bridge to reveal the file and hides the toast', () =>
    toastSite({
      scripts: [{ content: 'window.calls = []; window.__dorviInvoke = (cmd, args) => { window.calls.push([cmd, args]); return Promise.reject("denied"); };' }, 'downloads.js'],
    }, async (site) => {
      await call(site.page, 'window.__dorviDownload.done("a b.pdf", "/home/u/Downloads/a b.pdf")');
      await site.page.clock.runFor(20);
      await site.page.click('[role="status"] button');
      assert.deepEqual(await site.page.evaluate(() => window.calls),
        [['plugin:opener|reveal_item_in_dir', { paths: ['/home/u/Downloads/a b.pdf'] }]]);
      assert.equal((await toast(site.page)).opacity, '0');
      await site.page.clock.runFor(100);
      assert.deepEqual(site.errors, [], 'the rejected answer is not left unhandled');
    }));

  for (const [label, bridge] of [
    ['no bridge', ''],
    ['a bridge that throws', 'window.__dorviInvoke = () => { throw new Error("no"); };'],
  ]) {
    test(`with ${label} still hides, silently`, () =>
      toastSite({ scripts: [{ content: bridge || '//' }, 'downloads.js'] }, async (site) => {
        await call(site.page, 'window.__dorviDownload.done("a.pdf", "/d/a.pdf")');
        await site.page.clock.runFor(20);
        await site.page.click('[role="status"] button');
        assert.equal((await toast(site.page)).opacity, '0');
        assert.deepEqual(site.errors, []);
      }));
  }
});

describe('a hidden toast', () => {
  // A page that records every click it gets, with a bridge that records reveal calls.
  const RECORDING = {
    scripts: [
      { content: 'window.calls = []; window.__dorviInvoke = (cmd, args) => { window.calls.push([cmd, args]); return Promise.resolve(); };' },
      'downloads.js',
      { content: 'window.pageClicks = []; document.addEventListener("click", (e) => window.pageClicks.push(e.target.tagName));' },
    ],
  };

  // The reveal button's centre while the toast is shown: the place a user would click.
  async function buttonCentre(page) {
    await call(page, 'window.__dorviDownload.done("a.pdf", "/d/a.pdf")');
    await page.clock.runFor(20);
    return page.evaluate(() => {
      const r = document.querySelector('[role="status"] button').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
  }

  const seenBy = (page) => page.evaluate(() => ({ calls: window.calls.length, pageClicks: window.pageClicks }));

  test('a click at its old place minutes later reaches the page, not the reveal button', () =>
    toastSite(RECORDING, async (site) => {
      const at = await buttonCentre(site.page);
      await site.page.clock.runFor(8000 + 3 * 60 * 1000);
      await site.page.mouse.click(at.x, at.y);
      assert.deepEqual(await seenBy(site.page), { calls: 0, pageClicks: ['HTML'] });
      const box = await site.page.evaluate(() => {
        const el = document.querySelector('[role="status"]');
        const cs = getComputedStyle(el);
        return { visibility: cs.visibility, pointerEvents: cs.pointerEvents, inert: el.inert };
      });
      assert.deepEqual(box, { visibility: 'hidden', pointerEvents: 'none', inert: true });
    }));

  test('while it fades out it already lets clicks through', () =>
    toastSite(RECORDING, async (site) => {
      const at = await buttonCentre(site.page);
      await site.page.clock.runFor(8000);
      await site.page.mouse.click(at.x, at.y);
      assert.deepEqual(await seenBy(site.page), { calls: 0, pageClicks: ['HTML'] });
    }));

  test('it takes no focus, is gone from the accessibility tree and its button does nothing', () =>
    toastSite(RECORDING, async (site) => {
      await buttonCentre(site.page);
      const roles = () => Promise.all([
        site.page.getByRole('status').count(),
        site.page.getByRole('button', { name: 'Show in folder' }).count(),
      ]);
      assert.deepEqual(await roles(), [1, 1], 'shown: a status with its button');
      await site.page.evaluate(() => { window.oldButton = document.querySelector('[role="status"] button'); });
      await site.page.clock.runFor(8000 + 200);
      assert.deepEqual(await roles(), [0, 0]);
      const focused = await site.page.evaluate(() => {
        window.oldButton.focus();
        return document.activeElement === window.oldButton;
      });
      assert.equal(focused, false);
      await site.page.keyboard.press('Tab');
      assert.equal(await site.page.evaluate(() => document.activeElement === window.oldButton), false);
      // Even a script's click on the hidden button reveals nothing.
      await site.page.evaluate(() => window.oldButton.click());
      assert.equal((await seenBy(site.page)).calls, 0);
    }));

  test('the next notice brings it back whole: visible, clickable, focusable', () =>
    toastSite(RECORDING, async (site) => {
      await buttonCentre(site.page);
      await site.page.clock.runFor(8000 + 200);
      const at = await buttonCentre(site.page);
      assert.equal(await site.page.getByRole('button', { name: 'Show in folder' }).count(), 1);
      await site.page.mouse.click(at.x, at.y);
      assert.deepEqual(await site.page.evaluate(() => window.calls), [['plugin:opener|reveal_item_in_dir', { paths: ['/d/a.pdf'] }]]);
      // The reveal hid it; a report within the fade-out keeps it shown after the fade time.
      await call(site.page, 'window.__dorviDownload.start("b.pdf")');
      await site.page.clock.runFor(500);
      const box = await site.page.evaluate(() => getComputedStyle(document.querySelector('[role="status"]')).visibility);
      assert.equal(box, 'visible');
      assert.equal((await toast(site.page)).opacity, '1');
    }));
});
