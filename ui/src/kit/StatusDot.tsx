import type { ConnectionState } from "../ipc/types";
import { useEffect, useRef } from "react";
import { usePainter } from "./painter";
import { joinClasses } from "./text";

// The pulse is a ring under the dot that grows and fades, eased out, over
// the first part of every period; all dots share one phase. Only the ring's
// clip and opacity change (a spread shadow repaints far more), set by the
// painter in steps of PULSE_STEP_MS and not at all while the ring is faded:
// drawn on the CPU every frame (a CSS animation included), the pulse of an
// idle connected window took a tenth of a core in its web process and 200
// wakeups a second in each process. Four looks a period (three as the ring
// grows, then none), every dot changing at once, cost next to nothing.
const PULSE_MS = 2000;
const PULSE_GROW_MS = 1400;
export const PULSE_STEP_MS = PULSE_GROW_MS / 3;
const PULSE_SPREAD_PX = 5;
const PULSE_OPACITY = 0.45;

/** CSS's ease-out, cubic-bezier(0, 0, 0.58, 1), at progress `p` (0 to 1). */
export function easeOut(p: number): number {
  if (p <= 0) return 0;
  if (p >= 1) return 1;
  // x(s) = 1.74 (1 - s) s² + s³ is increasing: bisect for x(s) = p, then y(s).
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const s = (lo + hi) / 2;
    if (1.74 * (1 - s) * s * s + s * s * s < p) lo = s;
    else hi = s;
  }
  const s = (lo + hi) / 2;
  return 3 * (1 - s) * s * s + s * s * s;
}

/** The ring's radius (px) and opacity at `t` ms into the pulse, for a dot `size` px wide. */
export function pulseAt(t: number, size: number): { radius: number; opacity: number } {
  const e = easeOut(Math.min(1, (t % PULSE_MS) / PULSE_GROW_MS));
  return { radius: size / 2 + PULSE_SPREAD_PX * e, opacity: PULSE_OPACITY * (1 - e) };
}

/**
 * The look of the pulse's step at `now` (the middle of the step, or faded
 * once grown) and the ms until the next step.
 */
export function pulseStep(now: number, size: number): { radius: number; opacity: number; nextInMs: number } {
  const t = ((now % PULSE_MS) + PULSE_MS) % PULSE_MS;
  if (t >= PULSE_GROW_MS) return { radius: size / 2, opacity: 0, nextInMs: PULSE_MS - t };
  const step = Math.floor(t / PULSE_STEP_MS);
  const look = pulseAt((step + 0.5) * PULSE_STEP_MS, size);
  return { ...look, nextInMs: Math.min(PULSE_GROW_MS, (step + 1) * PULSE_STEP_MS) - t };
}

/**
 * What sets a pulse ring's clip and opacity for its step, in steps of a
 * quarter pixel and a hundredth. It keeps what it wrote last, since the style
 * reads a value back in its own form ("0" for "0.00"), and writes only a change.
 */
export function pulseDrawer(size: number): (ring: HTMLElement, now: number) => number {
  let clip = "";
  let opacity = "";
  return (ring, now) => {
    const pulse = pulseStep(now, size);
    const nextClip = `circle(${Math.round(pulse.radius * 4) / 4}px)`;
    if (nextClip !== clip) ring.style.clipPath = clip = nextClip;
    const nextOpacity = String(Math.round(pulse.opacity * 100) / 100);
    if (nextOpacity !== opacity) ring.style.opacity = opacity = nextOpacity;
    return pulse.nextInMs;
  };
}

export interface StatusDotProps {
  state: ConnectionState;
  size?: number;
  pulse?: boolean;
  className?: string;
}

const COLOURS: Record<ConnectionState, string> = {
  connected: "bg-status-connected",
  listening: "bg-status-connected",
  connecting: "bg-status-connecting",
  disconnected: "bg-status-disconnected",
};

export function StatusDot({ state, size = 8, pulse = true, className }: StatusDotProps) {
  const live = state === "connected" || state === "listening";
  const ring = useRef<HTMLSpanElement>(null);
  const pulses = live && pulse;
  const painter = usePainter();
  useEffect(
    () => (pulses && ring.current ? painter.animate(ring.current, pulseDrawer(size)) : undefined),
    [pulses, size, painter],
  );
  return (
    <span
      aria-hidden
      data-state={state}
      className={joinClasses(
        "inline-block shrink-0 rounded-full",
        COLOURS[state],
        pulses && "status-dot-connected",
        className,
      )}
      style={{ width: size, height: size }}
    >
      {pulses && (
        <span ref={ring} className="status-dot-ring" />
      )}
    </span>
  );
}
