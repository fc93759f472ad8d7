export { joinClasses } from "./classes";

const WHITE_SPACE = /\s+/g;

/** "0103" → "01 03": upper case, one blank between bytes. */
export function formatHexSpaced(hex: string): string {
  const compact = hex.replace(WHITE_SPACE, "").toUpperCase();
  const pairs: string[] = [];
  for (let i = 0; i < compact.length; i += 2) pairs.push(compact.slice(i, i + 2));
  return pairs.join(" ");
}

// The control characters that the two protocols put on the wire, by name.
const CONTROL_NAMES: Record<number, string> = {
  0x02: "<STX>",
  0x03: "<ETX>",
  0x04: "<EOT>",
  0x05: "<ENQ>",
  0x06: "<ACK>",
  0x0a: "<LF>",
  0x0d: "<CR>",
  0x15: "<NAK>",
};
const HEX_PAIR = /^[0-9a-fA-F]{2}$/;
const UNPRINTABLE = "·";

/** Printable bytes as themselves, protocol control bytes by name, the rest as a middle dot. */
export function hexToAscii(hex: string): string {
  const compact = hex.replace(WHITE_SPACE, "");
  let out = "";
  // A lone last character is half a byte and shows nothing.
  for (let i = 0; i + 1 < compact.length; i += 2) {
    const pair = compact.slice(i, i + 2);
    if (!HEX_PAIR.test(pair)) {
      out += UNPRINTABLE;
      continue;
    }
    const code = parseInt(pair, 16);
    if (code in CONTROL_NAMES) out += CONTROL_NAMES[code];
    else if (code >= 0x20 && code <= 0x7e) out += String.fromCharCode(code);
    else out += UNPRINTABLE;
  }
  return out;
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local time of day as HH:MM:SS.mmm. */
export function formatClock(epochMs: number): string {
  const d = new Date(epochMs);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, "0")}`;
}

/** A reply time for people: "—" when unknown, "<1 ms", one decimal below 100 ms, whole above. */
export function formatMs(ms: number | null | undefined): string {
  if (ms === null || ms === undefined) return "—";
  if (ms < 1) return "<1 ms";
  if (ms < 100) return `${ms.toFixed(1)} ms`;
  return `${Math.round(ms)} ms`;
}

const MAX_VALUE_DECIMALS = 4;

// Decimals of a number's plain (non-exponent) decimal form.
function plainDecimals(n: number): number {
  const text = String(Math.abs(n));
  const e = text.indexOf("e");
  if (e < 0) {
    const dot = text.indexOf(".");
    return dot < 0 ? 0 : text.length - dot - 1;
  }
  const mantissa = text.slice(0, e);
  const exponent = Number(text.slice(e + 1));
  const dot = mantissa.indexOf(".");
  const mantissaDecimals = dot < 0 ? 0 : mantissa.length - dot - 1;
  return Math.max(0, mantissaDecimals - exponent);
}

/** A decoded value with at most four decimals and its unit after a blank. */
export function formatValue(value: number, unit?: string | null): string {
  const text =
    Number.isInteger(value) || !Number.isFinite(value)
      ? String(value)
      : value.toFixed(Math.min(plainDecimals(value), MAX_VALUE_DECIMALS));
  return unit ? `${text} ${unit}` : text;
}

/** One CSV field: quoted, with inner quotes doubled, only when it needs to be. */
export function csvCell(text: string): string {
  if (!/[",\n]/.test(text)) return text;
  return `"${text.replace(/"/g, '""')}"`;
}

/** Local date and time as YYYYMMDD_HHMMSS, for file names. */
export function fileStamp(date: Date = new Date()): string {
  return (
    `${String(date.getFullYear()).padStart(4, "0")}${two(date.getMonth() + 1)}${two(date.getDate())}` +
    `_${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`
  );
}

// Marks and overrides of writing direction, and the isolates that end them.
const BIDI_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;

/**
 * Operator text (a symbol's name) as part of a longer line: when it carries
 * marks of writing direction, it is set between an isolate's start and end,
 * so that a right-to-left override inside it ends with it instead of turning
 * the rest of the line around. Text without such marks is given back as it is.
 */
export function isolateBidi(text: string): string {
  return BIDI_CONTROLS.test(text) ? `\u2068${text}\u2069` : text;
}
