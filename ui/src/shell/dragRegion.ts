import { internalToggleMaximize, startDragging } from "../ipc/window";

export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

/**
 * A left press directly on an element marked as drag region moves the window;
 * a double press there maximizes or restores it. Presses on the text, badges
 * and buttons inside the region do not count: they are not the marked element.
 */
export function handleDragRegionPress(e: MouseEvent): void {
  if (e.button !== 0) return;
  const target = e.target;
  if (!(target instanceof Element) || !target.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
  e.preventDefault();
  const done = e.detail === 2 ? internalToggleMaximize() : startDragging();
  done.catch(() => undefined);
}

export function installDragRegion(doc: Document = document): () => void {
  doc.addEventListener("mousedown", handleDragRegionPress);
  return () => doc.removeEventListener("mousedown", handleDragRegionPress);
}
