// The scripts that travel with the page bridge (the shell's own in shell/scripts, each
// plugin's in plugins/<name>) over a stand-in for the web engine's message handler: the
// bridge, the link handler, the alert/Notification/print shims and the global script API.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ORIGINS, usePageTests } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(here, '../..');
const KEY = 'k'.repeat(64);
// In the order the app injects them, each with its home in the tree.
const ORDER = [
  'shell/scripts/bridge', 'shell/scripts/print', 'plugins/opener/link-handler',
  'plugins/dialog/dialog', 'plugins/notification/notification', 'shell/scripts/global-api-core',
  'plugins/dialog/global-api-dialog', 'plugins/notification/global-api-notification',
  'plugins/opener/global-api-opener', 'plugins/updater/global-api-updater'];

function bridgeScript(file) {
  const text = fs.readFileSync(path.join(ROOT, `${file}.js`), 'utf8');
  return { content: text.split('@DORVI_INVOKE_KEY@').join(KEY) };
}

// Stands in for WebKit's handler with reply: records every message and answers from
// window.answers[cmd]: { value } resolves, { error } rejects with an Error like WebKit's,
// a missing entry rejects with the permission check's text.
const FAKE_ENGINE = { content: `
  window.posted = [];
  window.answers = {};
  const handler = {
    postMessage(message) {
      window.posted.push(JSON.parse(JSON.stringify(message)));
      const answer = window.answers[message.cmd];
      if (answer && 'value' in answer) return Promise.resolve(answer.value);
      return Promise.reject(new Error(answer ? answer.error : 'Command ' + message.cmd + ' not allowed by ACL'));
    },
  };
  Object.defineProperty(window, 'webkit', { value: { messageHandlers: { dorviBridge: handler } } });
` };

const { withSite } = usePageTests();
const PAGE = `${ORIGINS.service}/app`;

function shellSite(fn, { answers = {}, body = '' } = {}) {
  return withSite({ scripts: [FAKE_ENGINE, { content: `window.answers = ${JSON.stringify(answers)};` },
    ...ORDER.map(bridgeScript)] }, async (site) => {
    site.serve(PAGE, `<!DOCTYPE html><html><body>${body}</body></html>`);
    await site.goto(PAGE);
    return fn(site);
  });
}

const posted = (site) => site.page.evaluate(() => window.posted);

test('invoke sends the command, its arguments and the key, and answers with the reply', () =>
  shellSite(async (site) => {
    const result = await site.page.evaluate(() => window.__dorviInvoke('plugin:app|name', { a: 1 }));
    assert.equal(result, 'Dorvi');
    const last = (await posted(site)).at(-1);
    // The call carries the address of the document the script was given to.
    assert.deepEqual(last, { cmd: 'plugin:app|name', args: { a: 1 }, key: KEY, doc: PAGE });
  }, { answers: { 'plugin:app|name': { value: 'Dorvi' } } }));

test('a refused call rejects with the text alone', () =>
  shellSite(async (site) => {
    const reason = await site.page.evaluate(() => window.__dorviInvoke('plugin:window|title', {}).catch((e) => e));
    assert.equal(reason, 'Command plugin:window|title not allowed by ACL');
  }));

test('raw bytes are sent as a byte list instead of named arguments', () =>
  shellSite(async (site) => {
    await site.page.evaluate(() => window.__dorviInvoke('plugin:x|y', new Uint8Array([1, 2, 255])).catch(() => {}));
    assert.deepEqual((await posted(site)).at(-1), { cmd: 'plugin:x|y', bytes: [1, 2, 255], key: KEY, doc: PAGE });
  }));

test('page code can neither replace invoke nor read the key', () =>
  shellSite(async (site) => {
    const seen = await site.page.evaluate(async () => {
      const original = window.__dorviInvoke;
      try { window.__dorviInvoke = () => 'mine'; } catch (e) { /* strict pages throw */ }
      let captured = null;
      window.webkit.messageHandlers.dorviBridge.postMessage = (m) => { captured = m; return Promise.resolve(); };
      await window.__dorviInvoke('plugin:x|y', {}).catch(() => {});
      return {
        same: window.__dorviInvoke === original,
        frozen: Object.isFrozen(original),
        captured,
        source: original.toString(),
        descriptor: Object.getOwnPropertyDescriptor(window, '__dorviInvoke').writable,
      };
    });
    assert.equal(seen.same, true);
    assert.equal(seen.frozen, true);
    assert.equal(seen.descriptor, false);
    assert.equal(seen.captured, null, 'the bridge keeps the handler it found at document start');
    assert.ok(!seen.source.includes(KEY), 'the function source does not hold the key');
  }));

test('alert sends a message dialog without waiting; confirm stays the engine\'s own', () =>
  shellSite(async (site) => {
    const result = await site.page.evaluate(() => ({
      alert: window.alert('Saved'), empty: window.alert(), native: /\[native code\]/.test(window.confirm.toString()),
    }));
    assert.equal(result.alert, undefined);
    assert.equal(result.native, true);
    const dialogs = (await posted(site)).filter((m) => m.cmd === 'plugin:dialog|message');
    assert.deepEqual(dialogs.map((m) => m.args), [{ message: 'Saved' }, { message: '' }]);
  }));

test('Notification posts through notify and reports the granted permission', () =>
  shellSite(async (site) => {
    const result = await site.page.evaluate(async () => {
      await new Promise((r) => setTimeout(r, 0));
      const before = Notification.permission;
      Notification.permission = 'denied';
      const n = new Notification('Invoice paid', { body: 'No. 7', tag: 't', data: { id: 7 } });
      return { before, after: Notification.permission, title: n.title, body: n.body, isTarget: n instanceof EventTarget };
    });
    assert.equal(result.before, 'granted');
    assert.equal(result.after, 'granted', 'read-only for the page');
    assert.equal(result.title, 'Invoice paid');
    assert.equal(result.isTarget, true);
    const notify = (await posted(site)).find((m) => m.cmd === 'plugin:notification|notify');
    assert.deepEqual(notify.args, { options: { body: 'No. 7', tag: 't', data: { id: 7 }, title: 'Invoice paid' } });
  }, { answers: { 'plugin:notification|is_permission_granted': { value: true },
    'plugin:notification|notify': { value: null } } }));

test('requestPermission maps prompt answers to "default" and refusals keep the state', () =>
  shellSite(async (site) => {
    const answers = await site.page.evaluate(async () => {
      const first = await Notification.requestPermission();
      window.answers['plugin:notification|request_permission'] = { value: 'granted' };
      let viaCallback = null;
      const second = await Notification.requestPermission((p) => { viaCallback = p; });
      delete window.answers['plugin:notification|request_permission'];
      const third = await Notification.requestPermission();
      return { first, second, viaCallback, third };
    });
    assert.deepEqual(answers, { first: 'default', second: 'granted', viaCallback: 'granted', third: 'granted' });
  }, { answers: { 'plugin:notification|request_permission': { value: 'prompt-with-rationale' } } }));

test('print asks for plugin:webview|print and returns the rejected promise', () =>
  shellSite(async (site) => {
    const reason = await site.page.evaluate(() => window.print().catch((e) => e));
    assert.equal(reason, 'Command plugin:webview|print not allowed by ACL');
  }));

// The page's own window listener comes after the link handler's and cancels whatever is
// left, so links that the handler leaves alone do not navigate during the test.
const LINKS = `
  <a id="blank" href="https://elsewhere.test/page" target="_blank">blank</a>
  <a id="same" href="https://elsewhere.test/same">same window</a>
  <a id="mail" href="mailto:team@elsewhere.test">mail</a>
  <a id="js" href="javascript:void(0)" target="_blank">js</a>
  <a id="taken" href="https://elsewhere.test/taken" target="_blank">taken</a>
  <script>
    document.getElementById('taken').addEventListener('click', (e) => e.preventDefault());
    window.addEventListener('click', (e) => e.preventDefault());
  </script>`;

test('the link handler opens new-window links with the default handler', () =>
  shellSite(async (site) => {
    const opened = async (selector, modifiers = []) => {
      await site.page.evaluate(() => { window.posted.length = 0; });
      await site.page.click(selector, { modifiers });
      return (await posted(site)).filter((m) => m.cmd === 'plugin:opener|open_url').map((m) => m.args.url);
    };
    assert.deepEqual(await opened('#blank'), ['https://elsewhere.test/page']);
    assert.deepEqual(await opened('#same'), []);
    assert.deepEqual(await opened('#same', ['Control']), ['https://elsewhere.test/same']);
    assert.deepEqual(await opened('#mail', ['Shift']), ['mailto:team@elsewhere.test']);
    assert.deepEqual(await opened('#blank', ['Alt']), []);
    assert.deepEqual(await opened('#blank', ['Meta']), []);
    assert.deepEqual(await opened('#js'), []);
    assert.deepEqual(await opened('#taken'), []);
  }, { body: LINKS }));

test('the global API object has the twelve core and four plugin namespaces, all sending commands', () =>
  shellSite(async (site) => {
    const keys = await site.page.evaluate(() => Object.keys(window.__dorvi).sort());
    assert.deepEqual(keys, ['app', 'core', 'dialog', 'dpi', 'event', 'image', 'menu', 'mocks', 'notification',
      'opener', 'path', 'tray', 'updater', 'webview', 'webviewWindow', 'window']);
    const results = await site.page.evaluate(async () => {
      const d = window.__dorvi;
      await d.window.setBadgeCount(3);
      await d.opener.openUrl('https://elsewhere.test/');
      await d.opener.revealItemInDir('/tmp/a.pdf');
      await d.path.join('/a', 'b');
      const confirmed = await d.dialog.confirm('Delete?', { title: 'Files' });
      const refused = await d.updater.check().catch((e) => e);
      return { confirmed, refused };
    });
    assert.equal(results.confirmed, true);
    assert.equal(results.refused, 'Command plugin:updater|check not allowed by ACL');
    const sent = (await posted(site)).filter((m) => m.cmd !== 'plugin:notification|is_permission_granted');
    assert.deepEqual(sent.map((m) => [m.cmd, m.args]), [
      ['plugin:window|set_badge_count', { value: 3 }],
      ['plugin:opener|open_url', { url: 'https://elsewhere.test/' }],
      ['plugin:opener|reveal_item_in_dir', { paths: ['/tmp/a.pdf'] }],
      ['plugin:path|join', { paths: ['/a', 'b'] }],
      ['plugin:dialog|message', { message: 'Delete?', title: 'Files', buttons: 'OkCancel' }],
      ['plugin:updater|check', {}],
    ]);
  }, { answers: Object.fromEntries(['plugin:window|set_badge_count', 'plugin:opener|open_url',
    'plugin:opener|reveal_item_in_dir', 'plugin:path|join'].map((c) => [c, { value: null }])
    .concat([['plugin:dialog|message', { value: 'Ok' }]])) }));

test('event.listen keeps a callback only when the shell grants it, and the shell alone delivers', () =>
  shellSite(async (site) => {
    const seen = await site.page.evaluate(async () => {
      const got = [];
      const stop = await window.__dorvi.event.listen('dorvi://drag-drop', (e) => got.push(e));
      const message = (handler) => ({ event: 'dorvi://drag-drop', id: 9, handler,
        payload: { paths: ['/home/u/a.pdf'], position: { x: 10, y: 20 } } });
      window.__dorviEventDispatch(message(1));
      window.__dorviEventDispatch(message(2));  // no such callback
      // A page cannot put its own dispatcher in place of the shell's.
      let replaced = true;
      try { window.__dorviEventDispatch = () => {}; } catch (e) { replaced = false; }
      replaced = replaced && window.__dorviEventDispatch.toString().includes('() => {}');
      await stop();
      window.__dorviEventDispatch(message(1));
      return { got, replaced };
    });
    assert.deepEqual(seen.got, [{ event: 'dorvi://drag-drop', id: 9,
      payload: { paths: ['/home/u/a.pdf'], position: { x: 10, y: 20 } } }]);
    assert.equal(seen.replaced, false);
    const sent = (await posted(site)).filter((m) => m.cmd.startsWith('plugin:event|'));
    assert.deepEqual(sent.map((m) => [m.cmd, m.args]), [
      ['plugin:event|listen', { event: 'dorvi://drag-drop', target: { kind: 'Any' }, handler: 1 }],
      ['plugin:event|unlisten', { event: 'dorvi://drag-drop', eventId: 9 }],
    ]);
  }, { answers: { 'plugin:event|listen': { value: 9 }, 'plugin:event|unlisten': { value: null } } }));

test('a refused event.listen keeps nothing: deliveries find no callback', () =>
  shellSite(async (site) => {
    const seen = await site.page.evaluate(async () => {
      const got = [];
      const refused = await window.__dorvi.event.listen('dorvi://drag-drop', (e) => got.push(e))
        .catch((e) => e);
      window.__dorviEventDispatch({ event: 'dorvi://drag-drop', id: 1, handler: 1, payload: null });
      return { got, refused };
    });
    assert.deepEqual(seen, { got: [], refused: 'Command plugin:event|listen not allowed by ACL' });
  }));
