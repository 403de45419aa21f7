// Shared helper for the page-script tests: the real scripts of src/ in headless Chromium.
//
// API
//   HOSTS                      test build values: { service: 'dorvi.test', www: 'www.dorvi.test',
//                              scheme: 'dorvi', app: 'dorvi.localhost' }
//   ORIGINS                    { service: 'https://dorvi.test', www: 'https://www.dorvi.test',
//                              app: 'http://dorvi.localhost' }. Chromium cannot load the app's
//                              own scheme, so the embedded pages are served on the app host,
//                              which the scripts accept as local too.
//   PROBE_URL                  'https://dorvi.test/robots.txt'
//   pageSource(name)           text of src/<name> with the build placeholders replaced by HOSTS;
//                              throws if a placeholder is left over. pageBytes(name) for binaries.
//   launchBrowser()            Debian's /usr/bin/chromium, headless, with a fresh temporary
//                              profile (Playwright creates and removes it). Close it when done.
//   openSite(browser, opts)    a fresh browser context with one page, every request answered by
//                              request routing (nothing reaches the network; unknown addresses
//                              fail as "connection refused"). Options:
//       scripts       scripts injected at document start, in order: a file name of src/ or
//                     { content } for a test's own script (default ['offline.js'])
//       clock         true: install Playwright's fake clock, paused, before any script runs;
//                     move it with page.clock.runFor(ms)
//       locale, colorScheme, reducedMotion, viewport   passed to the context
//       offline       start with the network emulated as down
//     It returns a Site:
//       page, context         the Playwright objects
//       serve(url, answer)    answer requests for url (scheme, host and path; the query is
//                             ignored): answer is an HTML string or { status, contentType, body,
//                             headers }. Returns the Site.
//       serveAssets(origin)   serve every file of src/ under origin, with the placeholders
//                             replaced, like the app's asset server (default ORIGINS.app).
//       probe                 how PROBE_URL answers: probe.answer(status = 200), probe.fail(),
//                             probe.hang() (never answers); probe.count is the number of probe
//                             requests so far, probe.requests their { url, headers }.
//                             It answers 200 until told otherwise, and fails while offline.
//       hits(url)             how many times url was requested (any query)
//       setOffline(bool)      emulate the network going down or up (fires the page's offline
//                             and online events); while down, the probe fails like a real one
//       setOfflineAndWait(bool)  the same, returning once the page's scripts have handled the
//                             event it fires (the barrier before checking what they did not do)
//       goto(url)             navigate the page and wait for its load event
//       errors                uncaught page errors and console errors, as texts, except the
//                             browser's own "Failed to load resource" lines for requests that
//                             failed on purpose, which go to failedLoads
//       close()               close the context
//
//   navigatorSays(values)      an init script (for opts.scripts, before the page script) that
//                              makes navigator properties read exactly the given values, e.g.
//                              navigatorSays({ language: 'TR' }); undefined is allowed
//   usePageTests()             for a test file: registers node:test before/after hooks that
//                              launch and close one browser, and returns
//                              { withSite(opts, fn) } which opens a Site, awaits fn(site) and
//                              always closes the Site, returning fn's result.
//
// Typical test file:
//   const { withSite } = usePageTests();
//   test('...', () => withSite({ locale: 'de-DE' }, async (site) => {
//     site.serve(`${ORIGINS.service}/`, '<!DOCTYPE html><p>live</p>');
//     await site.goto(`${ORIGINS.service}/`);
//     ...
//   }));

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SRC_DIR = path.resolve(here, '../../src');

export const HOSTS = Object.freeze({
  service: 'dorvi.test',
  www: 'www.dorvi.test',
  scheme: 'dorvi',
  app: 'dorvi.localhost',
});

export const ORIGINS = Object.freeze({
  service: `https://${HOSTS.service}`,
  www: `https://${HOSTS.www}`,
  app: `http://${HOSTS.app}`,
});

export const PROBE_URL = `${ORIGINS.service}/robots.txt`;

const CLOCK_START = Date.UTC(2030, 0, 1);

const PLACEHOLDERS = {
  '@DORVI_SERVICE_HOST@': HOSTS.service,
  '@DORVI_WWW_HOST@': HOSTS.www,
  '@DORVI_APP_SCHEME@': HOSTS.scheme,
};

export function pageBytes(name) {
  return fs.readFileSync(path.join(SRC_DIR, name));
}

export function pageSource(name) {
  let text = pageBytes(name).toString('utf8');
  for (const [placeholder, value] of Object.entries(PLACEHOLDERS)) {
    text = text.split(placeholder).join(value);
  }
  const leftover = text.match(/@DORVI_[A-Z_]+@/);
  if (leftover) throw new Error(`${name}: unknown build placeholder ${leftover[0]}`);
  return text;
}

const CONTENT_TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.png': 'image/png',
};

function pageAnswer(name) {
  const ext = path.extname(name);
  const body = ext === '.png' ? pageBytes(name) : pageSource(name);
  return { status: 200, contentType: CONTENT_TYPES[ext] ?? 'application/octet-stream', body };
}

// Key of a request: scheme, host, port and path, without query or fragment.
function keyOf(url) {
  const u = new URL(url);
  return `${u.protocol}//${u.host}${u.pathname}`;
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-gpu',
    ],
  });
}

export async function openSite(browser, opts = {}) {
  const {
    scripts = ['offline.js'],
    clock = false,
    offline = false,
    locale = 'en-US',
    colorScheme = 'light',
    reducedMotion = 'no-preference',
    viewport = { width: 800, height: 600 },
  } = opts;

  const context = await browser.newContext({ locale, colorScheme, reducedMotion, viewport });
  const answers = new Map();
  const hitCounts = new Map();
  const hanging = [];
  let offlineNow = offline;
  let probeMode = { kind: 'answer', status: 200 };

  const probe = {
    count: 0,
    requests: [],
    answer(status = 200) { probeMode = { kind: 'answer', status }; },
    fail() { probeMode = { kind: 'fail' }; },
    hang() { probeMode = { kind: 'hang' }; },
  };

  await context.route('**/*', async (route) => {
    const request = route.request();
    const key = keyOf(request.url());
    hitCounts.set(key, (hitCounts.get(key) ?? 0) + 1);
    if (key === PROBE_URL) {
      probe.count += 1;
      probe.requests.push({ url: request.url(), headers: await request.allHeaders() });
      if (offlineNow) return route.abort('internetdisconnected');
      if (probeMode.kind === 'fail') return route.abort('connectionrefused');
      if (probeMode.kind === 'hang') {
        hanging.push(route); // never answered; the page's own timeout must end it
        return undefined;
      }
      return route.fulfill({ status: probeMode.status, contentType: 'text/plain', body: 'User-agent: *\n' });
    }
    const answer = answers.get(key);
    if (!answer) return route.abort('connectionrefused');
    return route.fulfill(answer);
  });

  if (clock) {
    await context.clock.install({ time: CLOCK_START });
    await context.clock.pauseAt(CLOCK_START + 1000);
  }
  for (const script of scripts) {
    await context.addInitScript({ content: typeof script === 'string' ? pageSource(script) : script.content });
  }
  if (offline) await context.setOffline(true);

  const page = await context.newPage();
  const errors = [];
  const failedLoads = [];
  page.on('pageerror', (error) => errors.push(`pageerror: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const text = message.text();
    (text.startsWith('Failed to load resource') ? failedLoads : errors).push(text);
  });

  const site = {
    page,
    context,
    probe,
    errors,
    failedLoads,
    serve(url, answer) {
      const normal = typeof answer === 'string' ? { status: 200, contentType: 'text/html', body: answer } : answer;
      answers.set(keyOf(url), { status: 200, contentType: 'text/html', ...normal });
      return site;
    },
    serveAssets(origin = ORIGINS.app) {
      for (const name of fs.readdirSync(SRC_DIR)) {
        const answer = pageAnswer(name);
        site.serve(`${origin}/${name}`, answer);
        if (name === 'index.html') site.serve(`${origin}/`, answer);
      }
      return site;
    },
    hits(url) {
      return hitCounts.get(keyOf(url)) ?? 0;
    },
    async setOffline(value) {
      offlineNow = value;
      await context.setOffline(value);
    },
    async setOfflineAndWait(value) {
      // A listener added now runs after every listener the page's scripts added before it;
      // one task after it, what they started in microtasks has run too.
      await page.evaluate((type) => {
        window.__networkEventHandled = new Promise((handled) => {
          window.addEventListener(type, () => setTimeout(handled, 0), { once: true });
        });
      }, value ? 'offline' : 'online');
      await site.setOffline(value);
      await page.evaluate(() => window.__networkEventHandled);
    },
    async goto(url) {
      return page.goto(url, { waitUntil: 'load' });
    },
    async close() {
      hanging.length = 0;
      await context.close();
    },
  };
  return site;
}

export function navigatorSays(values) {
  const lines = Object.entries(values).map(([key, value]) =>
    `Object.defineProperty(Navigator.prototype, ${JSON.stringify(key)}, ` +
    `{ configurable: true, get: () => ${value === undefined ? 'undefined' : JSON.stringify(value)} });`);
  return { content: lines.join('\n') };
}

export function usePageTests() {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });
  return {
    async withSite(opts, fn) {
      const site = await openSite(browser, opts);
      try {
        return await fn(site);
      } finally {
        await site.close();
      }
    },
  };
}

// A small live-site page: a fixed header and an open dialog that try to sit on top of
// everything, so tests can check that the screen still covers them.
export const LIVE_PAGE = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Live</title>
<style>
body{margin:0;font-family:sans-serif}
header{position:fixed;top:0;left:0;right:0;height:56px;background:#345;z-index:2147483647}
#dlg{position:fixed;left:100px;top:100px;width:300px;height:200px;background:#c33;z-index:2147483647}
</style></head>
<body><header>Site header</header><div id="dlg" role="dialog">Open dialog</div>
<main style="padding-top:80px"><h1>Dashboard</h1></main></body></html>`;
