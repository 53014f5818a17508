import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import ChatInput from '../src/agents/ChatInput.vue';

async function typeAndPress(wrapper: ReturnType<typeof mount>, text: string, shiftKey = false) {
  const area = wrapper.get('[data-testid=chat-input]');
  await area.setValue(text);
  await area.trigger('keydown', { key: 'Enter', shiftKey });
  return area;
}

describe('chat input', () => {
  it('Enter sends the trimmed text, keeping inner line breaks, and empties the area', async () => {
    const wrapper = mount(ChatInput, { props: { disabled: false } });
    const area = await typeAndPress(wrapper, '  第一行\n第二行  ');
    expect(wrapper.emitted('send')).toEqual([['第一行\n第二行']]);
    expect((area.element as HTMLTextAreaElement).value).toBe('');
    // A second Enter right away finds nothing to send.
    await area.trigger('keydown', { key: 'Enter' });
    expect(wrapper.emitted('send')).toHaveLength(1);
  });

  it('Shift+Enter does not send', async () => {
    const wrapper = mount(ChatInput, { props: { disabled: false } });
    await typeAndPress(wrapper, 'hello', true);
    expect(wrapper.emitted('send')).toBeUndefined();
  });

  it.each([
    ['blank text', '   \n ', false],
    ['disabled input', 'hello', true],
  ])('sends nothing for %s and disables the button', async (_case, text, disabled) => {
    const wrapper = mount(ChatInput, { props: { disabled } });
    await typeAndPress(wrapper, text);
    await wrapper.get('[data-testid=chat-send]').trigger('click');
    expect(wrapper.emitted('send')).toBeUndefined();
    expect(wrapper.get('[data-testid=chat-send]').attributes('disabled')).toBeDefined();
    expect(wrapper.get('[data-testid=chat-input]').attributes('disabled') !== undefined).toBe(disabled);
  });

  it('the send button sends and shows the catalogue text', async () => {
    const wrapper = mount(ChatInput, { props: { disabled: false } });
    await wrapper.get('[data-testid=chat-input]').setValue('hi');
    const button = wrapper.get('[data-testid=chat-send]');
    expect(button.text()).toBe('发送');
    await button.trigger('click');
    expect(wrapper.emitted('send')).toEqual([['hi']]);
  });
});
