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
// the painter's paced frames, as fast as anyone reads a plan. The plan and the
// run log are each laid out on their own, but a frame that changes both lays
// out and redraws the whole page, so the rows of a batch and its log lines go
// to the board in two frames.
export function createRunBatch(board: RunBoard, painter: Painter, clock: () => number = Date.now): RunBatch {
  let reports = new Map<string, StepReport>();
  let lines: RunLogLine[] = [];
  let nextId = 0;
  const key = {};
  const linesKey = {};

  const takeReports = () => {
    const taken = reports;
    reports = new Map();
    return taken;
  };
  const takeLines = () => {
    const taken = lines;
    lines = [];
    return taken;
  };
  // Set while a frame's jobs run after it handed over lines, so that the rows wait for the next.
  let linesThisFrame = false;
  const applyLines = () => {
    if (lines.length === 0) return;
    board.apply(new Map(), takeLines());
    linesThisFrame = true;
    queueMicrotask(() => (linesThisFrame = false));
  };
  // A paced frame: the rows if any changed, and the lines on the next frame; else the lines.
  const step = () => {
    if (linesThisFrame) return painter.decorate(key, step);
    if (reports.size === 0) return applyLines();
    board.apply(takeReports(), []);
    if (lines.length > 0) painter.decorate(linesKey, applyLines);
  };
  const flush = () => {
    painter.cancel(key);
    painter.cancel(linesKey);
    if (reports.size === 0 && lines.length === 0) return;
    board.apply(takeReports(), takeLines());
  };
  const later = () => painter.paced(key, step);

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
      painter.cancel(linesKey);
      reports = new Map();
      lines = [];
    },
  };
}
