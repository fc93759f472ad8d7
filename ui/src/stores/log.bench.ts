import { bench, describe } from "vitest";
import type { CommLogEvent } from "../ipc/types";
import { appendToSession, emptySession, type LogEntry, type SessionLog } from "./log";

// One animation frame's share of 2,000 events a second.
const BATCH = 33;
const CAP = 10000;

const batch: CommLogEvent[] = Array.from({ length: BATCH }, (_, i) => ({
  sessionId: "modbus_tcp",
  direction: i % 2 ? "tx" : "rx",
  hex: "01030000000AC5CD",
  message: null,
  timestampMs: 1_750_000_000_000 + i,
  elapsedMs: i % 2 ? null : 1.25,
}));

function sessionWith(lines: number): SessionLog {
  const entries: LogEntry[] = Array.from({ length: lines }, (_, i) => ({
    id: i + 1,
    direction: i % 2 ? "tx" : "rx",
    hex: "01030000000AC5CD",
    message: null,
    timestampMs: 1_750_000_000_000 + i,
    elapsedMs: null,
  }));
  return { ...emptySession(), entries };
}

const small = sessionWith(100);
const full = sessionWith(CAP);
let now = 1_750_000_000_000;

describe(`appendBatch of ${BATCH} events`, () => {
  bench("session holding 100 lines", () => {
    appendToSession(small, batch, CAP, (now += 16), 1);
  });
  bench(`session holding ${CAP} lines (at the cap)`, () => {
    appendToSession(full, batch, CAP, (now += 16), 1);
  });
});
