const WIDTH = 120;
const HEIGHT = 32;
const SPAN = 29; // values run from y 30.5 (lowest) to y 1.5 (highest)
const BASE = 1.5;

const point = (x: number, y: number) => `${x.toFixed(1)},${y.toFixed(1)}`;

/** The line's points and the filled area's outline for at least two values. */
export function sparklineShape(values: readonly number[]): { line: string; area: string } {
  let hi = -Infinity;
  let lo = Infinity;
  for (const v of values) {
    if (v > hi) hi = v;
    if (v < lo) lo = v;
  }
  const range = hi - lo || 1;
  const step = WIDTH / (values.length - 1);
  const line = values.map((v, i) => point(i * step, HEIGHT - ((v - lo) / range) * SPAN - BASE)).join(" ");
  return { line, area: `${point(0, HEIGHT)} ${line} ${point(WIDTH, HEIGHT)}` };
}

export function Sparkline({ values }: { values: readonly number[] }) {
  if (values.length < 2)
    return <div className="flex h-8 items-center text-[11px] text-fg-faint">데이터 수집 중…</div>;
  const { line, area } = sparklineShape(values);
  return (
    <svg
      viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
      preserveAspectRatio="none"
      className="block h-8 w-full text-primary"
      aria-hidden
    >
      <polygon points={area} fill="currentColor" fillOpacity={0.12} />
      <polyline
        points={line}
        fill="none"
        stroke="currentColor"
        strokeWidth={1.5}
        strokeLinejoin="round"
        strokeLinecap="round"
        vectorEffect="non-scaling-stroke"
      />
    </svg>
  );
}
