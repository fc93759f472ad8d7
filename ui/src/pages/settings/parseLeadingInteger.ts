/** The base-10 integer that a text starts with ("250ms" → 250), or null when it starts with none. */
export function parseLeadingInteger(text: string): number | null {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}
