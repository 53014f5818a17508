// The AI team end to end against the real `orvalis --serve` and a local fake provider: the office in
// both languages, a greeting answered by the dispatcher and the four canned lines, the mention list,
// the member filter, and a user-created agent from the form to its desk and back out.
import { test, expect, type Page } from '@playwright/test';
import { FakeProvider } from './support/fakeProvider';
import { startOrvalis, type RunningOrvalis, enterApp } from './support/orvalis';

const KEY = 'sk-e2e-0123456789abcdef';
let provider: FakeProvider;
let app: RunningOrvalis;

test.describe.configure({ mode: 'serial' });

test.beforeAll(async () => {
  provider = new FakeProvider();
  const endpoint = await provider.start();
  app = await startOrvalis({ chatEndpoint: endpoint });
});
test.afterAll(async () => {
  await app?.stop();
  await provider?.stop();
});

const origin = () => new URL(app.url).origin;

async function enter(page: Page): Promise<void> {
  await enterApp(page, app);
  await expect(page.getByTestId('office-view')).toBeVisible();
}

async function switchLanguage(page: Page) {
  await page.getByTestId('sidebar').hover();
  await page.getByTestId('language-button').click();
  await page.mouse.move(900, 400); // let the side bar collapse again
}

const CANNED: Record<string, string[]> = {
  cc: ['到。系统正常，随时待命。', '在。审计模块已加载。', '待命中。'],
  hermes: ['在的，知识库已同步。', '到岗。研究数据就绪。', '准备好了。'],
  codex: ['🖐️ 代码环境就绪。', '👋 开发环境运行中。', 'Ready to go!'],
  flash: ['到岗。工程参数已加载。', '就绪。电力系统正常。', '在的。'],
};

test('the office reads the team in Chinese and English', async ({ page }) => {
  await enter(page);
  const boss = page.getByTestId('desk-boss');
  await expect(boss.getByTestId('desk-name')).toHaveText('阿塔');
  await expect(boss.getByTestId('desk-role')).toHaveText('Boss / 用户本人');
  await expect(page.getByTestId('desk-lightning')).toHaveCSS('opacity', '0.5');
  await expect(page.getByTestId('office-title')).toHaveText('Orvalis 办公室');

  await switchLanguage(page);
  await expect(boss.getByTestId('desk-name')).toHaveText('Tavo');
  await expect(boss.getByTestId('desk-role')).toHaveText('Boss / You');
  await expect(page.getByTestId('office-title')).toHaveText('Orvalis Office');
  await expect(page.getByTestId('desk-hei').getByTestId('desk-status')).toHaveText('Offline');
  await switchLanguage(page);
  await expect(boss.getByTestId('desk-name')).toHaveText('阿塔');

  // The inactive power expert ignores clicks; the research desk opens the chat with its member named.
  await page.getByTestId('desk-lightning').click({ force: true });
  await expect(page).toHaveURL(`${origin()}/office`);
  await page.getByTestId('desk-hei').click();
  await expect(page).toHaveURL(`${origin()}/chat?agent=researcher`);
  await expect(page.getByTestId('group-input-area')).toHaveValue('@小黑 ');
});

test('a greeting brings the dispatcher\'s reply and one canned line from each specialist', async ({ page }) => {
  await enter(page);
  await page.getByTestId('nav-settings').click();
  await page.getByTestId('settings-tab-model').click();
  await page.getByTestId('api-key-input').fill(KEY);
  await page.getByTestId('api-key-input').press('Enter');
  await expect(page.getByTestId('api-key-status')).toHaveText('已保存');

  await page.getByTestId('nav-chat').click();
  await expect(page.getByTestId('chat-empty')).toBeVisible();
  const input = page.getByTestId('group-input-area');
  await input.fill('大家好');
  await input.press('Enter');
  await expect(input).toHaveValue('');

  const messages = page.getByTestId('group-message');
  await expect(messages.first()).toHaveAttribute('data-agent', 'boss');
  await expect(page.locator('[data-testid=group-message][data-agent=ling]')).toContainText('你说的是：阿塔: 大家好', { timeout: 15_000 });
  for (const [agent, lines] of Object.entries(CANNED)) {
    const line = page.locator(`[data-testid=group-message][data-agent=${agent}] [data-testid=group-message-content]`);
    await expect(line).toHaveCount(1, { timeout: 15_000 });
    expect(lines).toContain((await line.textContent())?.trim());
  }
  // The specialists speak in order, 0.7 s apart.
  const order = await messages.evaluateAll((els) => els.map((e) => e.getAttribute('data-agent')).filter((a) => a !== 'boss' && a !== 'ling'));
  expect(order).toEqual(['cc', 'hermes', 'codex', 'flash']);
  await expect(messages.first().getByTestId('group-message-time')).toHaveText(/^\d\d:\d\d$/);
});

test('the mention list inserts by keyboard, and the filter hides and shows a member', async ({ page }) => {
  await enter(page);
  await page.getByTestId('nav-chat').click();
  await expect(page.locator('[data-testid=group-message][data-agent=cc]')).toHaveCount(1);

  const input = page.getByTestId('group-input-area');
  await input.click();
  await input.pressSequentially('看这里 @');
  const list = page.getByTestId('mention-list');
  await expect(list).toBeVisible();
  await expect(page.getByTestId('mention-option-ling')).toHaveAttribute('data-highlighted', 'true');
  await input.press('ArrowUp'); // wraps to the last entry
  await expect(page.getByTestId('mention-option-wechat-bot')).toHaveAttribute('data-highlighted', 'true');
  await input.press('ArrowDown');
  await input.press('ArrowDown');
  await expect(page.getByTestId('mention-option-cc')).toHaveAttribute('data-highlighted', 'true');
  await input.press('Enter');
  await expect(input).toHaveValue('看这里 @CC ');
  await expect(list).toHaveCount(0);
  await input.pressSequentially('@fl');
  await expect(page.getByRole('option')).toHaveCount(1);
  await input.press('Tab');
  await expect(input).toHaveValue('看这里 @CC @闪电 ');
  await input.fill('');

  const chip = page.getByTestId('filter-chip-cc');
  await expect(chip).toHaveAttribute('title', '隐藏: CC');
  await chip.click();
  await expect(page.locator('[data-testid=group-message][data-agent=cc]')).toHaveCount(0);
  await expect(chip).toHaveAttribute('title', '显示: CC');
  await expect(page.locator('[data-testid=group-message][data-agent=hermes]')).toHaveCount(1);
  await chip.click();
  await expect(page.locator('[data-testid=group-message][data-agent=cc]')).toHaveCount(1);
});

test('a created agent gets a desk, and its delete button removes it after the confirmation', async ({ page }) => {
  await enter(page);
  await page.getByTestId('office-add-agent').click();
  await expect(page).toHaveURL(`${origin()}/agents/create`);
  const submit = page.getByTestId('create-agent-submit');
  await expect(submit).toBeDisabled();
  await page.getByTestId('create-agent-name').fill('  周报助手  ');
  await page.getByTestId('create-agent-icon-10').click();
  await submit.click();
  await expect(page.getByTestId('create-agent-done')).toContainText('智能体已创建');
  await expect(page).toHaveURL(`${origin()}/office`);

  const desk = page.locator('[data-testid^=desk-custom_]');
  await expect(desk).toHaveCount(1);
  await expect(desk.getByTestId('desk-name')).toHaveText('周报助手');
  await expect(desk.getByTestId('desk-role')).toHaveText('自定义智能体');

  const messages: string[] = [];
  let answer = false;
  page.on('dialog', (dialog) => {
    messages.push(dialog.message());
    void (answer ? dialog.accept() : dialog.dismiss());
  });
  await desk.hover();
  await desk.locator('[data-testid^=desk-delete-]').click();
  await expect.poll(() => messages.length).toBe(1);
  expect(messages[0]).toBe('确定要删除智能体「周报助手」吗？');
  await expect(desk).toHaveCount(1); // cancelled: kept
  await expect(page).toHaveURL(`${origin()}/office`); // the button does not open the desk

  answer = true;
  await desk.hover();
  await desk.locator('[data-testid^=desk-delete-]').click();
  await expect(desk).toHaveCount(0);
  await page.reload();
  await expect(page.getByTestId('office-view')).toBeVisible();
  await expect(page.locator('[data-testid^=desk-custom_]')).toHaveCount(0);
});
