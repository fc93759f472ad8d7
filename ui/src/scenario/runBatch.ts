import type { Painter } from "../kit/painter";
import type { RunBoard } from "./runBoard";
import type { RunLogLine } from "./runLog";
import type { StepReport } from "./runner";

/** What a run hands its board: reports and log lines as they come, drawn in paced batches. */
export interface RunBatch {
  addLine(text: string): void;
  addReport(report: StepReport): void;
  /** Hands over at once what waits (the run's end). */
  flush(): void;
  /** Drops what waits (a new run, or the page leaving). */
  reset(): void;
}

// Step reports and log lines arrive far faster than the screen repaints (a
// thousand reads on loopback take about a second), and each repaint holds up
// the answers the run waits for: they are gathered and handed to the board on
// the painter's paced frames, as fast as anyone reads a plan.
export function createRunBatch(board: RunBoard, painter: Painter, clock: () => number = Date.now): RunBatch {
  let reports = new Map<string, StepReport>();
  let lines: RunLogLine[] = [];
  let nextId = 0;
  const key = {};

  const flush = () => {
    painter.cancel(key);
    if (reports.size === 0 && lines.length === 0) return;
    const more = reports;
    const added = lines;
    reports = new Map();
    lines = [];
    board.apply(more, added);
  };
  const later = () => painter.paced(key, flush);

  return {
    addLine(text) {
      lines.push({ id: nextId++, time: clock(), text });
      later();
    },
    addReport(report) {
      reports.set(report.path, report);
      later();
    },
    flush,
    reset() {
      painter.cancel(key);
      reports = new Map();
      lines = [];
    },
  };
}
