import MarkdownIt from 'markdown-it';
import taskLists from 'markdown-it-task-lists';
import DOMPurify from 'dompurify';

// Model output is untrusted. HTML the model writes is shown as text (parsing it, even inertly,
// would make the engine report every inline handler), and DOMPurify still filters what the
// Markdown itself produces: links, images, task-list boxes.
const md = new MarkdownIt({ html: false, linkify: true, breaks: true, typographer: false });
md.use(taskLists, { enabled: false });

const SAFE_LINK = /^(https?:|mailto:|tel:)/i;
// Only inline data images can be shown; everything else would be a request to another host.
const SAFE_IMAGE = /^data:image\/(png|gif|jpe?g|webp);/i;

md.renderer.rules.fence = (tokens, idx, _options, env: { copyLabel?: string }) => {
  const token = tokens[idx];
  const lang = token.info.trim().split(/\s+/)[0] ?? '';
  const code = md.utils.escapeHtml(token.content);
  const cls = lang ? ` class="language-${md.utils.escapeHtml(lang)}"` : '';
  const label = md.utils.escapeHtml(env.copyLabel ?? 'Copy');
  return `<div class="md-code"><button type="button" class="md-code__copy" data-copy-code="" title="${label}" aria-label="${label}">📋</button><pre><code${cls}>${code}</code></pre></div>\n`;
};

let hooksInstalled = false;
function installHooks() {
  if (hooksInstalled) return;
  hooksInstalled = true;
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    const el = node as Element;
    if (el.tagName === 'A') {
      const href = el.getAttribute('href') ?? '';
      if (!SAFE_LINK.test(href.trim())) {
        el.removeAttribute('href');
      } else {
        // The host opens _blank targets in the system browser.
        el.setAttribute('target', '_blank');
        el.setAttribute('rel', 'noopener noreferrer');
      }
    } else if (el.tagName === 'IMG') {
      const src = el.getAttribute('src') ?? '';
      el.removeAttribute('srcset');
      if (!SAFE_IMAGE.test(src.trim())) {
        el.removeAttribute('src');
        el.classList.add('md-image--blocked');
      }
    } else if (el.tagName === 'INPUT') {
      // Task-list boxes are display-only; any other input becomes one too.
      el.setAttribute('type', 'checkbox');
      el.setAttribute('disabled', '');
      el.removeAttribute('name');
      el.removeAttribute('value');
    }
  });
}

export function renderMarkdown(source: string, copyLabel = 'Copy'): string {
  return sanitizeHtml(md.render(source, { copyLabel }));
}

export function sanitizeHtml(html: string): string {
  installHooks();
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ['style', 'form', 'textarea', 'select', 'option', 'audio', 'video', 'source', 'track', 'picture', 'iframe', 'object', 'embed', 'link', 'meta', 'base'],
    FORBID_ATTR: ['style', 'background', 'srcset', 'poster', 'action', 'formaction', 'xlink:href'],
    ALLOW_DATA_ATTR: false,
    ADD_ATTR: ['target', 'data-copy-code'],
  });
}
