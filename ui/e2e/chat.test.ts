// The assistant chat end to end: a key saved in settings, a streamed Markdown reply from a
// local fake provider, the history after a restart, and hostile model output rendered inert.
import { test, expect, type Page } from '@playwright/test';
import { FakeProvider } from './support/fakeProvider';
import { freshDataDir, startOrvalis, type RunningOrvalis, enterApp } from './support/orvalis';

const KEY = 'sk-e2e-0123456789abcdef';
let provider: FakeProvider;
let endpoint: string;
let dataDir: string;
let app: RunningOrvalis;

test.describe.configure({ mode: 'serial' });

test.beforeAll(async () => {
  provider = new FakeProvider();
  endpoint = await provider.start();
  dataDir = freshDataDir();
  app = await startOrvalis({ dataDir, chatEndpoint: endpoint });
});
test.afterAll(async () => {
  await app.stop();
  await provider.stop();
});

const origin = () => new URL(app.url).origin;

async function enter(page: Page): Promise<void> {
  await enterApp(page, app);
}

async function send(page: Page, text: string): Promise<void> {
  await page.getByTestId('chat-input').fill(text);
  await page.getByTestId('chat-input').press('Enter');
}

test('without a key the chat points to settings; a saved key enables it', async ({ page }) => {
  await enter(page);
  await page.goto(`${origin()}/chat/legacy`);
  await expect(page.getByTestId('chat-empty-no-key')).toBeVisible();
  await expect(page.getByTestId('chat-input')).toBeDisabled();
  await expect(page.getByTestId('sidebar')).toHaveCount(0); // full-screen route

  await page.getByTestId('chat-empty-settings').click();
  await expect(page).toHaveURL(`${origin()}/settings`);
  await page.getByTestId('settings-tab-model').click();
  const input = page.getByTestId('api-key-input');
  const status = page.getByTestId('api-key-status');

  await input.fill('too-short-key');
  await page.getByTestId('api-key-save').click();
  await expect(status).toHaveText('Key 格式无效');
  await expect(status).not.toHaveText('Key 格式无效', { timeout: 4000 }); // back to idle after 2 s

  await input.fill(`  ${KEY}  `);
  await input.press('Enter');
  await expect(status).toHaveText('已保存');
  await expect(page.getByTestId('status-model')).toContainText('已连接');
  await expect(page.getByTestId('status-api')).toContainText('API 正常');

  await page.getByTestId('api-key-test').click();
  await expect(status).toHaveText('连接成功');
  const test = provider.requests[provider.requests.length - 1];
  expect(test.headers.authorization).toBe(`Bearer ${KEY}`);
  expect(test.body).toMatchObject({ model: 'deepseek-chat', stream: false, max_tokens: 10, temperature: 0, messages: [{ role: 'user', content: 'Hi' }] });
});

test('a reply streams in fragment by fragment and renders as Markdown', async ({ page }) => {
  provider.fragmentDelay = 60;
  await enter(page);
  await page.goto(`${origin()}/chat/legacy`);
  await expect(page.getByTestId('chat-empty')).toBeVisible();
  await send(page, 'please answer in markdown');

  const assistant = page.locator('[data-testid="chat-message"][data-role="assistant"]').last();
  await expect(assistant).toHaveAttribute('data-status', 'streaming');
  await expect(page.getByTestId('chat-input')).toBeDisabled();
  // Content grows while the stream is open.
  const early = (await assistant.innerText()).length;
  await expect.poll(async () => (await assistant.innerText()).length).toBeGreaterThan(early);
  await expect(assistant).toHaveAttribute('data-status', 'done', { timeout: 20000 });

  await expect(assistant.locator('table td').first()).toHaveText('苹果');
  await expect(assistant.locator('s, del').first()).toHaveText('旧方案');
  await expect(assistant.locator('input[type="checkbox"]')).toHaveCount(2);
  await expect(assistant.locator('pre code')).toContainText('print("hi")');
  await expect(assistant.locator('a[href="https://example.org/docs"]')).toHaveAttribute('target', '_blank');
  await expect(assistant.locator('br').first()).toBeAttached(); // single line breaks are kept
  await expect(page.locator('[data-testid="chat-message"][data-role="user"]').last()).toHaveText(/please answer in markdown/);

  const sent = provider.requests[provider.requests.length - 1].body;
  expect(sent.stream).toBe(true);
  expect(sent.messages?.[0].role).toBe('system');
  provider.fragmentDelay = 15;
});

test('errors from the provider show in the reply bubble', async ({ page }) => {
  await enter(page);
  await page.goto(`${origin()}/chat/legacy`);
  provider.failNextWithStatus = 401;
  await send(page, 'this will fail');
  const failed = page.locator('[data-testid="chat-message"][data-status="error"]').last();
  await expect(failed).toContainText('API Key 无效或权限不足');
  await expect(failed).toContainText('发送失败');
});

test('hostile Markdown in a reply renders inert', async ({ page }) => {
  await enter(page);
  await page.goto(`${origin()}/chat/legacy`);
  const external: string[] = [];
  page.on('request', (r) => {
    if (!r.url().startsWith(origin())) external.push(r.url());
  });
  await send(page, 'hostile content please');
  const assistant = page.locator('[data-testid="chat-message"][data-role="assistant"]').last();
  await expect(assistant).toHaveAttribute('data-status', 'done', { timeout: 20000 });
  await expect(assistant).toContainText('after');
  // Raw HTML from the model is shown as text, never parsed into elements.
  await expect(assistant).toContainText('<script>window.__pwned = "script"</script>');
  const clickMe = assistant.locator('a', { hasText: 'click me' });
  if (await clickMe.count()) await clickMe.click();
  expect(await page.evaluate(() => (window as unknown as { __pwned?: string }).__pwned)).toBeUndefined();
  await expect(page.locator('iframe')).toHaveCount(0);
  await expect(assistant.locator('script')).toHaveCount(0);
  await expect(assistant.locator('[onerror], [onclick]')).toHaveCount(0);
  await expect(assistant.locator('a[href^="javascript:"]')).toHaveCount(0);
  expect(external).toEqual([]);
});

test('the conversation survives a restart; 新对话 clears it', async ({ page }) => {
  await enter(page);
  await page.goto(`${origin()}/chat/legacy`);
  // The history arrives over the bridge after the page mounts; count once it is drawn.
  await expect(page.locator('[data-testid="chat-message"][data-role="assistant"] table').first()).toBeVisible();
  const before = await page.getByTestId('chat-message').count();
  expect(before).toBeGreaterThanOrEqual(6);

  await app.stop();
  app = await startOrvalis({ dataDir, chatEndpoint: endpoint });
  await page.goto(app.url);
  await page.goto(`${origin()}/chat/legacy`);
  await expect(page.getByTestId('chat-message')).toHaveCount(before);
  await expect(page.locator('[data-testid="chat-message"][data-role="assistant"] table').first()).toBeVisible();

  await page.getByTestId('chat-new').click();
  await expect(page.getByTestId('chat-message')).toHaveCount(0);
  await expect(page.getByTestId('chat-empty')).toBeVisible();
  await page.reload();
  await expect(page.getByTestId('chat-empty')).toBeVisible();
});
