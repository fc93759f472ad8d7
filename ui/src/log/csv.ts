import { csvCell, fileStamp, formatClock, formatHexSpaced } from "../kit/text";
import type { LogEntry } from "../stores/log";

/** What an export reads of an entry: the frame as it arrived, not its display texts. */
type ExportedEntry = Pick<LogEntry, "direction" | "hex" | "message" | "timestampMs" | "elapsedMs">;

const HEADER = ["time", "direction", "data", "elapsedMs"];
const BOM = "\uFEFF";

// The hex form whatever the view shows, so an export reads the same from any mode.
const dataOf = (e: ExportedEntry) => (e.hex ? formatHexSpaced(e.hex) : (e.message ?? ""));

// String() of a number is the shortest decimal that reads back to the same number.
const elapsedOf = (e: ExportedEntry) => (e.elapsedMs === null || e.elapsedMs === undefined ? "" : String(e.elapsedMs));

/** The export file's text: a byte-order mark, then CR LF between lines and none after the last. */
export function logCsv(entries: readonly ExportedEntry[]): string {
  const lines = [HEADER.join(",")];
  for (const e of entries)
    lines.push([formatClock(e.timestampMs), e.direction, dataOf(e), elapsedOf(e)].map(csvCell).join(","));
  return BOM + lines.join("\r\n");
}

export const logCsvName = (sessionId: string, now: Date = new Date()) => `ostrada_${sessionId}_${fileStamp(now)}.csv`;
