// The URL pattern case table of the native permission check, run against Chromium's own
// URLPattern, so the native matcher and the standard cannot drift apart unnoticed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { HOSTS, usePageTests } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const table = JSON.parse(fs.readFileSync(path.resolve(here, '../fixtures/url-pattern-cases.json'), 'utf8'));
const { withSite } = usePageTests();

function fill(text, host) {
  return text
    .split('{hostPercentDots}').join(host.split('.').join('%2E'))
    .split('{HOST}').join(host.toUpperCase())
    .split('{host}').join(host);
}

for (const host of [HOSTS.service, 'app-1.example.org']) {
  test(`Chromium's URLPattern agrees with the case table for ${host}`, () => withSite({ scripts: [] }, async (site) => {
    const cases = table.cases.map((c) => ({ ...c, pattern: fill(c.pattern, host), url: fill(c.url, host) }));
    const results = await site.page.evaluate(
      (list) => list.map((c) => new URLPattern(c.pattern).test(c.url)), cases);
    cases.forEach((c, i) => assert.equal(results[i], c.match, `${c.pattern} against ${c.url}: ${c.why}`));
  }));
}
