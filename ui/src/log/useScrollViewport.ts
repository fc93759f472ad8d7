import { useLayoutEffect, useRef, useState } from "react";

/**
 * The scroll container of a windowed list, with its scroll offset and inner
 * height. The height follows the container's size (a resize observer); the
 * offset is set by the list's own scroll handler and by its scrolling code.
 *
 * `measureNow` reads the height while the list is mounted, before its first
 * paint: needed when that paint draws rows. A list that mounts empty waits
 * for the observer's first report (after the browser's own layout) instead,
 * so that mounting it neither forces a layout of the whole page in the middle
 * of the commit nor renders it a second time before anything is drawn.
 */
export function useScrollViewport(measureNow = true) {
  const scroller = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const observing = typeof ResizeObserver !== "undefined";
    if (measureNow || !observing) setHeight(el.clientHeight);
    if (!observing) return;
    const observer = new ResizeObserver(() => setHeight(el.clientHeight));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return { scroller, top, setTop, height };
}
