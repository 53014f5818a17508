// The shell against the real host: onboarding guard, skipping it, the frame, language and theme.
import { test, expect, type Page } from '@playwright/test';
import { startOrvalis, type RunningOrvalis } from './support/orvalis';

let app: RunningOrvalis;

test.beforeAll(async () => {
  app = await startOrvalis();
});
test.afterAll(async () => {
  await app.stop();
});

function origin(): string {
  return new URL(app.url).origin;
}

async function open(page: Page, path = '/'): Promise<void> {
  // The key arrives once in the fragment; the page keeps it for later navigations in the tab.
  await page.goto(app.url);
  await expect(page.getByTestId('app-full').or(page.getByTestId('app-shell'))).toBeVisible();
  if (path !== '/') await page.evaluate((p) => history.pushState({}, '', p), path);
}

test('a new user is sent to onboarding until they skip it, then lands on the office', async ({ page }) => {
  await page.goto(app.url);
  await expect(page).toHaveURL(`${origin()}/onboarding`);
  expect(new URL(page.url()).hash).toBe(''); // the run key left the address bar

  // Every route leads back to onboarding while it is not completed, including reloads.
  await page.goto(`${origin()}/settings`);
  await expect(page).toHaveURL(`${origin()}/onboarding`);
  await expect(page.getByTestId('sidebar')).toHaveCount(0);
  await expect(page.getByTestId('status-bar')).toHaveCount(0);

  await page.getByTestId('onboarding-skip').click();
  await expect(page).toHaveURL(`${origin()}/office`);
  await expect(page.getByTestId('sidebar')).toBeVisible();
  await expect(page.getByTestId('status-bar')).toBeVisible();
  await expect(page.getByTestId('nav-home')).toHaveAttribute('data-active', 'true');

  // From now on every route is open.
  await page.goto(`${origin()}/settings`);
  await expect(page).toHaveURL(`${origin()}/settings`);
  await expect(page.getByTestId('nav-settings')).toHaveAttribute('data-active', 'true');
  await expect(page.getByTestId('nav-knowledge')).toHaveAttribute('data-active', 'true');
});

test('the side bar expands on hover and shows the eight items in order', async ({ page }) => {
  await open(page);
  await page.goto(`${origin()}/office`);
  const sidebar = page.getByTestId('sidebar');
  await expect(sidebar).toBeVisible();
  const ids = await page.locator('[data-testid^="nav-"]').evaluateAll((els) => els.map((e) => e.getAttribute('data-testid')));
  expect(ids).toEqual(['nav-home', 'nav-chat', 'nav-agents', 'nav-skills', 'nav-plugins', 'nav-tasks', 'nav-knowledge', 'nav-settings']);
  expect((await sidebar.boundingBox())!.width).toBe(56);
  await sidebar.hover();
  await expect.poll(async () => (await sidebar.boundingBox())!.width).toBe(200);
  await expect(page.getByTestId('sidebar-version')).toHaveText('v0.1.0');
  await expect(page.getByTestId('mode-button')).toHaveAttribute('data-mode', 'local');

  await page.getByTestId('nav-agents').click();
  await expect(page).toHaveURL(`${origin()}/agents`);
  await page.goto(`${origin()}/agents/create`);
  await expect(page.getByTestId('nav-agents')).toHaveAttribute('data-active', 'true');
  await page.goto(`${origin()}/model-config`);
  await expect(page.getByTestId('nav-settings')).toHaveAttribute('data-active', 'true');
  await expect(page.getByTestId('nav-knowledge')).toHaveAttribute('data-active', 'true');
});

test('the connection mode button switches and the choice survives a reload', async ({ page }) => {
  await open(page);
  await page.goto(`${origin()}/office`);
  await page.getByTestId('sidebar').hover();
  await page.getByTestId('mode-button').click();
  await expect(page.getByTestId('mode-button')).toHaveAttribute('data-mode', 'gateway');
  await page.reload();
  await page.getByTestId('sidebar').hover();
  await expect(page.getByTestId('mode-button')).toHaveAttribute('data-mode', 'gateway');
  await page.getByTestId('mode-button').click();
  await expect(page.getByTestId('mode-button')).toHaveAttribute('data-mode', 'local');
});

test('switching to English changes the texts of the frame, and the theme choice is stored', async ({ page }) => {
  await open(page);
  await page.goto(`${origin()}/settings`);
  await expect(page.getByTestId('status-model')).toContainText('未连接');
  await page.getByTestId('sidebar').hover();
  await page.getByTestId('language-button').click();
  await expect(page.getByTestId('status-model')).toContainText('Disconnected');
  await expect(page.getByTestId('status-api')).toContainText('API Error');
  await expect(page.getByTestId('status-agent')).toContainText('Agent Idle');
  await expect(page.getByTestId('nav-home')).toContainText('Home');
  await expect(page.getByTestId('settings-tab-general')).toContainText('General');
  await expect(page.getByTestId('language-button')).toContainText('中文');

  await page.getByTestId('settings-theme-dark').click();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  await page.reload();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');
  // The language is not stored: a new start of the interface is Chinese again.
  await expect(page.getByTestId('status-model')).toContainText('未连接');
  await page.getByTestId('settings-theme-system').click();
  await expect(page.locator('html')).not.toHaveAttribute('data-theme', /.*/);
});

test('a page without the run key gets no service', async ({ page }) => {
  await page.goto(`${origin()}/office`); // fresh tab: no key in the fragment nor in session storage
  await expect(page.getByTestId('connection-notice')).toBeVisible();
  await expect(page.getByTestId('sidebar')).toHaveCount(0);
});
