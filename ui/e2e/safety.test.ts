// Safety guide, security, logs and device identity against the real `orvalis --serve`: the policy
// the guide stores, "重新配置", the app's own log records with filter and export, the health card,
// and a device rename that survives a restart.
import { readFileSync } from 'node:fs';
import { test, expect, type Page } from '@playwright/test';
import { freshDataDir, startOrvalis, type RunningOrvalis, enterApp } from './support/orvalis';

let dataDir: string;
let app: RunningOrvalis;

test.describe.configure({ mode: 'serial' });

test.beforeAll(async () => {
  dataDir = freshDataDir();
  app = await startOrvalis({ dataDir });
});
test.afterAll(async () => {
  await app?.stop();
});

const origin = () => new URL(app.url).origin;

async function enter(page: Page): Promise<void> {
  await enterApp(page, app);
}

async function openSection(page: Page, section: string): Promise<void> {
  await page.goto(`${origin()}/settings`);
  await page.getByTestId(`settings-tab-${section}`).click();
  await expect(page.getByTestId(`settings-panel-${section}`)).toBeVisible();
}

async function chooseInGuide(page: Page, level: string, custom?: { file: string; network: string }): Promise<void> {
  await expect(page.getByTestId('safety-welcome')).toBeVisible();
  await page.getByTestId('safety-next').click();
  await expect(page.getByTestId('safety-level-standard')).toHaveAttribute('aria-checked', 'true');
  await page.getByTestId(`safety-level-${level}`).click();
  if (custom) {
    await page.getByTestId(`safety-file-${custom.file}`).check();
    await page.getByTestId(`safety-network-${custom.network}`).check();
  }
  await page.getByTestId('safety-confirm').click();
  await expect(page).toHaveURL(`${origin()}/auto-tasks`);
}

test('the guide stores the chosen level, the security section shows it, "重新配置" resets it', async ({ page }) => {
  await enter(page);
  // Onboarding completion stored the standard record.
  await openSection(page, 'security');
  await expect(page.getByTestId('security-level')).toHaveText('标准防护');

  await page.goto(`${origin()}/safety-guide`);
  await chooseInGuide(page, 'strict');
  await openSection(page, 'security');
  await expect(page.getByTestId('security-level')).toHaveText('严格隔离');
  await expect(page.getByTestId('security-description')).toHaveText('隔离运行，仅允许必要的网络通信');

  // The reset happens at once, even when the guide is then left without confirming.
  await page.getByTestId('security-reconfigure').click();
  await expect(page).toHaveURL(`${origin()}/safety-guide`);
  await expect(page.getByTestId('safety-welcome')).toBeVisible();
  await openSection(page, 'security');
  await expect(page.getByTestId('security-level')).toHaveText('标准防护');

  await page.getByTestId('security-reconfigure').click();
  await chooseInGuide(page, 'custom', { file: 'all', network: 'local' });
  await page.reload();
  await openSection(page, 'security');
  await expect(page.getByTestId('security-level')).toHaveText('自定义');
  await expect(page.getByTestId('security-description')).toHaveText('自行配置安全选项');

  await page.getByTestId('settings-tab-general').click();
  await page.getByTestId('settings-language-en').click();
  await page.getByTestId('settings-tab-security').click();
  await expect(page.getByTestId('security-level')).toHaveText('Custom');
  await expect(page.getByTestId('security-reconfigure')).toHaveText('Reconfigure');
});

test('the logs section lists the app records, filters by level and exports the text as a file', async ({ page }) => {
  await enter(page);
  await openSection(page, 'logs');

  const health = page.getByTestId('health-card');
  await expect(health).toContainText('应用日志');
  await expect(health.getByTestId('health-status')).toHaveText('正常');

  const rows = page.getByTestId('logs-row');
  await expect(page.getByTestId('logs-list')).toHaveAttribute('data-state', 'entries');
  await expect(page.getByTestId('logs-message').filter({ hasText: 'Running startup health check...' })).toHaveCount(1);
  await expect(page.getByTestId('logs-end')).toHaveText('暂无更多日志');
  const all = await rows.count();

  await page.getByTestId('logs-filter-INFO').click();
  await expect(page.getByTestId('logs-filter-INFO')).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByTestId('logs-list')).toHaveAttribute('data-state', 'entries');
  const levels = await rows.evaluateAll((els) => els.map((e) => e.getAttribute('data-level')));
  expect(levels.length).toBeGreaterThan(0);
  expect(new Set(levels)).toEqual(new Set(['INFO']));
  await expect(page.getByTestId('logs-message').filter({ hasText: 'Health check complete: healthy' })).toHaveCount(1);

  await page.getByTestId('logs-filter-FATAL').click();
  await expect(page.getByTestId('logs-empty')).toHaveText('暂无日志');
  await expect(page.getByTestId('logs-export')).toBeDisabled();

  await page.getByTestId('logs-filter-all').click();
  await expect(rows).not.toHaveCount(0);
  expect(await rows.count()).toBeGreaterThanOrEqual(all);

  const downloadPromise = page.waitForEvent('download');
  await page.getByTestId('logs-export').click();
  const download = await downloadPromise;
  const today = new Date().toISOString().slice(0, 10);
  expect(download.suggestedFilename()).toBe(`orvalis-logs-${today}.txt`);
  const text = readFileSync(await download.path(), 'utf8');
  const lines = text.split('\n');
  expect(lines[0]).toBe('Orvalis Log Export');
  expect(lines[1]).toMatch(/^Exported at: \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  expect(lines[2]).toBe('='.repeat(72));
  expect(lines[3]).toBe('');
  expect(lines.length).toBeGreaterThan(4);
  for (const line of lines.slice(4)) {
    expect(line).toMatch(/^\[\d{4}-\d{2}-\d{2}T[\d:.]+Z\] \[(DEBUG|INFO |WARN |ERROR|FATAL)\] \[[^\]]+\] /);
  }
  expect(lines).toContainEqual(expect.stringMatching(/^\[[^\]]+\] \[INFO \] \[app\] Running startup health check\.\.\.$/));
  await expect(page.getByTestId('logs-export')).toHaveText('日志已导出');
  await expect(page.getByTestId('logs-export')).toHaveText('导出日志包', { timeout: 5000 });
});

test('the device identity shows a UUID, copies it, and a rename survives a restart', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: origin() });
  await enter(page);
  await openSection(page, 'general');
  const id = page.getByTestId('device-id');
  await expect(id).toHaveText(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  // The browser's user agent names the device kind.
  await expect(page.getByTestId('device-name')).toHaveText('Linux PC');
  const deviceId = (await id.textContent())!.trim();
  await id.click();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(deviceId);

  await page.getByTestId('device-name-edit').click();
  const input = page.getByTestId('device-name-input');
  await expect(input).toBeFocused();
  await expect(input).toHaveValue('Linux PC');
  await input.fill('  E2E 工作站  ');
  await input.press('Enter');
  await expect(page.getByTestId('device-name-saved')).toHaveText('设备名称已保存');
  await expect(page.getByTestId('device-name')).toHaveText('E2E 工作站');
  await expect(page.getByTestId('device-name-saved')).toHaveCount(0, { timeout: 4000 });

  await page.reload();
  await openSection(page, 'general');
  await expect(page.getByTestId('device-name')).toHaveText('E2E 工作站');

  // An orderly stop and a new start keep the identity and report no abnormal exit.
  await app?.stop();
  app = await startOrvalis({ dataDir });
  await enter(page);
  await openSection(page, 'general');
  await expect(page.getByTestId('device-id')).toHaveText(deviceId);
  await expect(page.getByTestId('device-name')).toHaveText('E2E 工作站');
  await page.getByTestId('settings-tab-logs').click();
  await expect(page.getByTestId('health-status')).toHaveText('正常');
  await expect(page.getByTestId('health-abnormal-exit')).toHaveCount(0);
});
