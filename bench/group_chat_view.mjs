#!/usr/bin/env node
// Group chat view with a long stored history: time to open "/chat" and draw the newest messages,
// and time from pressing Enter to the user's own message on screen (post, persist, event, draw),
// with 10,000 stored messages against 100 in the same run. Drives Debian's Chromium against the
// real `orvalis --serve`; the history is seeded as the stored JSON array before the start.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(ROOT, 'ui', 'package.json'))('@playwright/test');
const BINARY = process.env.ORVALIS_BINARY ?? join(ROOT, 'build', 'orvalis');
const ROUNDS = Number(process.env.ROUNDS ?? 7);
const ROSTER = [
  ['ling', '小灵', '✨'], ['cc', 'CC', '🏗️'], ['hermes', '小黑', '🧬'], ['codex', 'Codex', '📝'], ['flash', '闪电', '🔌'],
];

function seed(dataDir, count) {
  const start = Date.now() - count * 1000;
  const records = [];
  for (let i = 0; i < count; i++) {
    const [agentId, agentName, agentIcon] = i % 3 === 0 ? ['boss', '阿塔', '👑'] : ROSTER[i % ROSTER.length];
    records.push({
      id: `grp_${start + i}_${String(i).padStart(7, '0')}`, agentId, agentName, agentIcon,
      content: `第 ${i} 条消息：@CC 看一下这个方案的第 ${i % 17} 部分，谢谢。`, timestamp: start + i * 1000, mentions: ['cc'],
    });
  }
  const fs = createRequire(import.meta.url)('node:fs');
  fs.writeFileSync(join(dataDir, 'seed.json'), JSON.stringify(records));
  execFileSync('python3', ['-c', `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT)")
db.execute("INSERT OR REPLACE INTO kv VALUES('orvalis-onboarding-completed','true')")
db.execute("INSERT OR REPLACE INTO kv VALUES('orvalis-group-chat', ?)", (open(sys.argv[2], encoding='utf-8').read(),))
db.commit()
`, join(dataDir, 'store.db'), join(dataDir, 'seed.json')]);
}

function start(dataDir) {
  const child = spawn(BINARY, ['--serve', '--data-dir', dataDir], {
    // Replies fail fast against a closed local port; the figures do not depend on them.
    env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0', ORVALIS_CHAT_ENDPOINT: 'http://127.0.0.1:9/chat/completions' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('orvalis did not start')), 30000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/#key=[0-9a-f]{32}/);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[0], stop: () => new Promise((r) => (child.once('exit', r), child.kill('SIGTERM'))) });
      }
    });
    child.on('exit', (code) => reject(new Error(`orvalis exited with ${code}`)));
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(browser, count) {
  const dataDir = mkdtempSync(join(tmpdir(), 'orvalis-bench-chat-'));
  seed(dataDir, count);
  const app = await start(dataDir);
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await page.goto(app.url);
    await page.getByTestId('office-view').waitFor();
    await page.getByTestId('nav-settings').click();
    await page.getByTestId('settings-tab-model').click();
    await page.getByTestId('api-key-input').fill('sk-bench-0123456789abcdef');
    await page.getByTestId('api-key-input').press('Enter');
    await page.getByTestId('api-key-status').filter({ hasText: '已保存' }).waitFor();

    const open = [];
    for (let round = 0; round < ROUNDS; round++) {
      await page.getByTestId('nav-home').click();
      await page.getByTestId('office-view').waitFor();
      const ms = await page.evaluate(async (n) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        const t0 = performance.now();
        document.querySelector('[data-testid=nav-chat]').click();
        for (;;) {
          await frame();
          const list = document.querySelector('[data-testid=chat-messages]');
          if (list && Number(list.dataset.count) >= n && list.querySelector('[data-testid=group-message]')) break;
        }
        await frame();
        return performance.now() - t0;
      }, count);
      open.push(ms);
    }

    const post = [];
    for (let round = 0; round < ROUNDS; round++) {
      const text = `bench message ${round}`;
      const ms = await page.evaluate(async (message) => {
        const area = document.querySelector('[data-testid=group-input-area]');
        area.value = message;
        area.dispatchEvent(new Event('input'));
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        const t0 = performance.now();
        area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        for (;;) {
          await frame();
          const own = [...document.querySelectorAll('[data-testid=group-message][data-agent=boss]')].at(-1);
          if (own && own.textContent.includes(message)) break;
        }
        return performance.now() - t0;
      }, text);
      post.push(ms);
    }
    const drawn = await page.locator('[data-testid=group-message]').count();
    return { open: median(open), post: median(post), drawn };
  } finally {
    await page.close();
    await app.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
try {
  const small = await measure(browser, 100);
  const large = await measure(browser, 10000);
  const row = (name, s, l) =>
    console.log(`${name.padEnd(30)} 100 msgs ${s.toFixed(1).padStart(7)} ms   10,000 msgs ${l.toFixed(1).padStart(7)} ms   ratio ${(l / s).toFixed(2)}x`);
  row('open /chat and draw', small.open, large.open);
  row('post own message to screen', small.post, large.post);
  console.log(`messages drawn at open: ${small.drawn} of 100, ${large.drawn} of 10,000 (median of ${ROUNDS} rounds)`);
} finally {
  await browser.close();
}
