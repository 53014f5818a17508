// Starts the real `orvalis --serve` for a test, with its own data folder and the fake provider.
import { expect, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface RunningOrvalis {
  url: string; // includes #key=…
  dataDir: string;
  stop(): Promise<void>;
}

export function freshDataDir(): string {
  return mkdtempSync(join(tmpdir(), 'orvalis-e2e-'));
}

export async function startOrvalis(options: { dataDir?: string; chatEndpoint?: string } = {}): Promise<RunningOrvalis> {
  const binary = process.env.ORVALIS_BINARY;
  if (!binary) throw new Error('ORVALIS_BINARY is not set');
  const dataDir = options.dataDir ?? freshDataDir();
  const child: ChildProcess = spawn(binary, ['--serve', '--data-dir', dataDir], {
    env: {
      ...process.env,
      ASAN_OPTIONS: 'detect_leaks=0',
      ...(options.chatEndpoint ? { ORVALIS_CHAT_ENDPOINT: options.chatEndpoint } : {}),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr?.on('data', (d: Buffer) => (stderr += d.toString()));
  const url = await new Promise<string>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`orvalis did not start:\n${stderr}`)), 30000);
    child.stdout?.on('data', (d: Buffer) => {
      out += d.toString();
      const match = out.match(/http:\/\/127\.0\.0\.1:\d+\/#key=[0-9a-f]{32}/);
      if (match) {
        clearTimeout(timer);
        resolve(match[0]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`orvalis exited with ${code}:\n${stderr}`));
    });
  });
  return {
    url,
    dataDir,
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
  };
}

// Opens the app with its key and gets past onboarding (skipping it the first time), so a test
// starts inside the shell.
export async function enterApp(page: Page, app: RunningOrvalis): Promise<void> {
  await page.goto(app.url);
  const skip = page.getByTestId('onboarding-skip');
  await expect(skip.or(page.getByTestId('sidebar'))).toBeVisible();
  if (await skip.isVisible()) await skip.click();
  await expect(page.getByTestId('sidebar')).toBeVisible();
}
