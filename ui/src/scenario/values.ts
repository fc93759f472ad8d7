// How read values are shown, compared with what the scenario expects, and
// filled into log messages.

export type Variables = ReadonlyMap<string, number>;

/** An integer as it is; otherwise at most four decimals, without trailing zeros. */
export function formatReadValue(value: number): string {
  if (Number.isInteger(value) || !Number.isFinite(value)) return String(value);
  return value
    .toFixed(4)
    .replace(/(\.\d*?)0+$/, "$1")
    .replace(/\.$/, "");
}

const asNumber = (v: number | string): number => (typeof v === "number" ? v : v.trim() === "" ? NaN : Number(v));

/**
 * Null when the value meets the expectation, else the mismatch detail.
 * Integers must match exactly; anything fractional may differ by a relative
 * 0.01 % (plus a hair for values near zero). A non-numeric expectation such as
 * ON compares as text. `exact` is the value's decimal text where the number
 * may have lost digits (a long hex value read from a Cnet device).
 */
export function checkExpect(expect: number | string, value: number, exact?: string): string | null {
  const e = asNumber(expect);
  let ok: boolean;
  if (Number.isFinite(e)) {
    ok = Number.isInteger(value) && Number.isInteger(e) ? value === e : Math.abs(value - e) <= Math.abs(e) * 0.0001 + 0.000001;
  } else {
    ok = (exact ?? String(value)) === String(expect);
  }
  return ok ? null : `기대 ${expect} ≠ 실제 ${exact ?? formatReadValue(value)}`;
}

/** ${name} and {name} become the variable's value; an unknown name stays visible as {name}. */
export function interpolateVars(text: string, vars: Variables): string {
  return text.replace(/\$?\{([A-Za-z0-9_]+)\}/g, (_, name: string) =>
    vars.has(name) ? String(vars.get(name)) : `{${name}}`,
  );
}

/** A write's value: a number as it is, a variable's name gives its value, other text is read as a number (0 if none). */
export function resolveWriteValue(value: number | string, vars: Variables): number {
  if (typeof value === "number") return value;
  const v = vars.get(value);
  if (v !== undefined) return v;
  const n = asNumber(value);
  return Number.isNaN(n) ? 0 : n;
}
