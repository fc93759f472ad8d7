import { useEffect, useRef } from "react";
import { usePainter } from "./painter";
import { joinClasses } from "./text";

export function Spinner({ size = 16, className }: { size?: number; className?: string }) {
  return (
    <span
      role="status"
      aria-label="loading"
      className={joinClasses(
        "inline-block shrink-0 animate-spin rounded-full border-2 border-current border-r-transparent [animation-duration:1s]",
        className,
      )}
      style={{ width: size, height: size }}
    />
  );
}

// A spinner turned by a style animation has the whole page redrawn on every
// frame while it turns; this one is turned by the painter an eighth of a turn
// at a time, all in one phase: the same look, eight small repaints a second.
const SPIN_STEP_MS = 125;

/** The turn of a stepped spinner at the frame's time. */
export const spinTransform = (now: number) => `rotate(${(Math.floor(now / SPIN_STEP_MS) % 8) * 45}deg)`;

function drawSpin(el: HTMLElement, now: number): number {
  const transform = spinTransform(now);
  if (el.style.transform !== transform) el.style.transform = transform;
  return SPIN_STEP_MS - (now % SPIN_STEP_MS);
}

/** A spinner for rows that may be many at once: turned in steps by the painter, not by a style animation. */
export function SteppedSpinner({ size = 10 }: { size?: number }) {
  const ref = useRef<HTMLSpanElement>(null);
  const painter = usePainter();
  useEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    el.style.transform = spinTransform(performance.now());
    return painter.animate(el, drawSpin);
  }, [painter]);
  return (
    <span ref={ref} className="inline-flex shrink-0">
      <Spinner size={size} className="animate-none" />
    </span>
  );
}
