// A local stand-in for the model provider: an OpenAI-compatible chat-completions endpoint that
// streams server-sent events. The reply is chosen by the last user message, so a test steers it
// by what it types.
import http from 'node:http';
import type { AddressInfo } from 'node:net';

export const MARKDOWN_REPLY = [
  '## 结果',
  '',
  '| 名称 | 数量 |',
  '| --- | --- |',
  '| 苹果 | 3 |',
  '',
  '~~旧方案~~ 新方案',
  '',
  '- [x] 已完成',
  '- [ ] 待办',
  '',
  '```python',
  'print("hi")',
  '```',
  '',
  '第一行',
  '第二行 https://example.org/docs',
].join('\n');

export const HOSTILE_REPLY = [
  'before',
  '<script>window.__pwned = "script"</script>',
  '<img src="x" onerror="window.__pwned = \'onerror\'">',
  '[click me](javascript:window.__pwned=\'link\')',
  '<iframe src="https://example.org/"></iframe>',
  '<a href="https://example.org/" onclick="window.__pwned=\'onclick\'">safe link</a>',
  '![remote](https://example.org/pixel.png)',
  'after',
].join('\n');

export interface ProviderRequest {
  headers: http.IncomingHttpHeaders;
  body: { model?: string; messages?: { role: string; content: string }[]; stream?: boolean };
}

function replyFor(userText: string): string {
  if (userText.includes('markdown')) return MARKDOWN_REPLY;
  if (userText.includes('hostile')) return HOSTILE_REPLY;
  return `你说的是：${userText}`;
}

// Splits text into fragments of a few characters, never inside a character.
function fragments(text: string, size = 6): string[] {
  const chars = Array.from(text);
  const out: string[] = [];
  for (let i = 0; i < chars.length; i += size) out.push(chars.slice(i, i + size).join(''));
  return out;
}

export class FakeProvider {
  readonly requests: ProviderRequest[] = [];
  private server = http.createServer((req, res) => this.handle(req, res));
  // Milliseconds between fragments; tests that watch the stream grow raise it.
  fragmentDelay = 15;
  failNextWithStatus: number | null = null;

  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    const { port } = this.server.address() as AddressInfo;
    return `http://127.0.0.1:${port}/chat/completions`;
  }

  async stop(): Promise<void> {
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  private handle(req: http.IncomingMessage, res: http.ServerResponse): void {
    let raw = '';
    req.setEncoding('utf8');
    req.on('data', (chunk: string) => (raw += chunk));
    req.on('end', async () => {
      const body = JSON.parse(raw || '{}') as ProviderRequest['body'];
      this.requests.push({ headers: req.headers, body });
      if (this.failNextWithStatus !== null) {
        const status = this.failNextWithStatus;
        this.failNextWithStatus = null;
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end('{"error":"nope"}');
        return;
      }
      const users = (body.messages ?? []).filter((m) => m.role === 'user');
      const text = replyFor(users[users.length - 1]?.content ?? '');
      if (!body.stream) {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: text } }] }));
        return;
      }
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      for (const piece of fragments(text)) {
        res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: piece } }] })}\n\n`);
        await new Promise((r) => setTimeout(r, this.fragmentDelay));
      }
      res.end('data: [DONE]\n\n');
    });
  }
}
