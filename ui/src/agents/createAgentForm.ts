/** Cuts text to at most `max` characters, counted as code points like the agent store counts them. */
export function limitChars(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length > max ? chars.slice(0, max).join('') : text;
}
