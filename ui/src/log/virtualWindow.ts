export const ROW_HEIGHT = 22;
export const OVERSCAN = 12;

/**
 * The rows to draw for a scroll offset and viewport height: the visible ones
 * and `overscan` more on each side. Rows have a fixed height, so positions are
 * computed, never measured.
 */
export function visibleRows(
  top: number,
  height: number,
  count: number,
  rowHeight: number = ROW_HEIGHT,
  overscan: number = OVERSCAN,
): { first: number; end: number } {
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const end = Math.min(count, Math.ceil((top + height) / rowHeight) + overscan);
  return { first: Math.min(first, end), end };
}
