import { describe, expect, it } from 'vitest';
import { renderMarkdown, sanitizeHtml } from '../src/agents/markdown';

function dom(html: string): HTMLElement {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host;
}

/** Nothing in the output may run code or reach another host. */
function expectInert(host: HTMLElement) {
  expect(host.querySelector('script, iframe, object, embed, style, form, link, meta, base')).toBeNull();
  for (const el of host.querySelectorAll('*')) {
    for (const attr of el.attributes) {
      expect(attr.name.startsWith('on'), `${el.tagName} ${attr.name}`).toBe(false);
      expect(attr.value.toLowerCase()).not.toMatch(/^\s*(javascript|vbscript|data:text)/);
    }
  }
  for (const img of host.querySelectorAll('img')) {
    expect(img.getAttribute('src') ?? '').not.toMatch(/^(https?:)?\/\//);
  }
}

describe('Markdown of untrusted model output', () => {
  it.each([
    ['script', '<script>alert(1)</script>'],
    ['img onerror', '<img src=x onerror="alert(1)">'],
    ['javascript link', '[x](javascript:alert(1))'],
    ['javascript link, mixed case', '[x](JaVaScRiPt:alert(1))'],
    ['iframe', '<iframe src="https://evil.example"></iframe>'],
    ['remote image', '![logo](https://evil.example/track.png)'],
    ['protocol-relative image', '![logo](//evil.example/track.png)'],
    ['autolinked javascript', '<javascript:alert(1)>'],
  ])('%s renders inert', (_name, source) => {
    expectInert(dom(renderMarkdown(source)));
  });

  it('the sanitiser alone also strips hostile HTML', () => {
    const host = dom(
      sanitizeHtml(
        '<p onclick="x()">a</p><script>alert(1)</script><img src="http://evil.example/a.png" srcset="http://evil.example/b.png 2x">' +
          '<iframe src="x"></iframe><a href="javascript:alert(1)">j</a><form action="/x"><input type="text" name="q"></form>' +
          '<div style="position:fixed">s</div><style>body{display:none}</style><table background="http://evil.example/bg.png"></table>',
      ),
    );
    expectInert(host);
    expect(host.querySelector('[style], [srcset], [background]')).toBeNull();
    expect(host.querySelector('a')?.hasAttribute('href')).toBe(false);
    expect(host.querySelector('img')?.hasAttribute('src')).toBe(false);
    const input = host.querySelector('input');
    if (input) {
      expect(input.getAttribute('type')).toBe('checkbox');
      expect(input.hasAttribute('disabled')).toBe(true);
    }
  });

  it('opens safe links in a new window without an opener', () => {
    const host = dom(renderMarkdown('see https://example.com and [mail](mailto:a@b.c) and [rel](/settings)'));
    const links = [...host.querySelectorAll('a[href]')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual(['https://example.com', 'mailto:a@b.c']);
    for (const a of links) {
      expect(a.getAttribute('target')).toBe('_blank');
      expect(a.getAttribute('rel')).toBe('noopener noreferrer');
    }
  });

  it('renders the GitHub-flavoured features', () => {
    const host = dom(
      renderMarkdown(
        [
          '| a | b |',
          '|---|---|',
          '| 1 | 2 |',
          '',
          '~~gone~~',
          '',
          '- [x] done',
          '- [ ] todo',
          '',
          '```ts',
          'const x = "<b>";',
          '```',
          '',
          'line one',
          'line two',
        ].join('\n'),
        '点击复制',
      ),
    );
    expect(host.querySelectorAll('table td')).toHaveLength(2);
    expect(host.querySelector('s, del')?.textContent).toBe('gone');
    const boxes = [...host.querySelectorAll('input[type=checkbox]')] as HTMLInputElement[];
    expect(boxes.map((b) => b.checked)).toEqual([true, false]);
    expect(boxes.every((b) => b.disabled)).toBe(true);
    const code = host.querySelector('pre code');
    expect(code?.className).toBe('language-ts');
    expect(code?.textContent).toBe('const x = "<b>";\n');
    const copy = host.querySelector('.md-code [data-copy-code]');
    expect(copy?.tagName).toBe('BUTTON');
    expect(copy?.getAttribute('aria-label')).toBe('点击复制');
    const last = [...host.querySelectorAll('p')].pop()!;
    expect(last.innerHTML).toMatch(/^line one<br>\s*line two$/);
  });

  it('keeps inline data images and raw HTML as visible text', () => {
    const host = dom(renderMarkdown('![dot](data:image/png;base64,iVBORw0KGgo=)\n\n<b>bold?</b>'));
    expect(host.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
    expect(host.querySelector('b')).toBeNull();
    expect(host.textContent).toContain('<b>bold?</b>');
  });
});
