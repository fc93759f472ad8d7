import { useLayoutEffect, useRef, useState } from "react";

/**
 * The scroll container of a windowed list, with its scroll offset and inner
 * height. The height follows the container's size (a resize observer); the
 * offset is set by the list's own scroll handler and by its scrolling code.
 */
export function useScrollViewport() {
  const scroller = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    setHeight(el.clientHeight);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setHeight(el.clientHeight));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return { scroller, top, setTop, height };
}
