import { describe, expect, it } from "vitest";
import { createPainter } from "../kit/painter";
import { RunBoard } from "./runBoard";
import { createRunBatch } from "./runBatch";
import type { StepReport } from "./runner";

const report = (path: string, status: StepReport["status"]): StepReport => ({ path, label: path, status, detail: "", startedAt: 0 });

describe("a run's batches", () => {
  function setUp() {
    let frames: FrameRequestCallback[] = [];
    let clock = 0;
    const painter = createPainter({ requestFrame: (cb) => void frames.push(cb), busy: () => false, now: () => clock, keys: null });
    const board = new RunBoard();
    const applied: number[] = [];
    const apply = board.apply.bind(board);
    board.apply = (reports, lines) => {
      applied.push(reports.size + lines.length);
      apply(reports, lines);
    };
    const batch = createRunBatch(board, painter, () => 7);
    const frame = (at: number) => {
      clock = at;
      const due = frames;
      frames = [];
      for (const cb of due) cb(at);
    };
    return { board, batch, applied, frame, frames: () => frames };
  }

  it("hands what came between two paced frames to the board at once, the latest report of a step winning", () => {
    const t = setUp();
    t.batch.addLine("▶ start");
    t.batch.addReport(report("0", "running"));
    t.batch.addReport(report("0", "success"));
    expect(t.applied).toEqual([]);
    t.frame(0);
    expect(t.applied).toEqual([2]);
    expect(t.board.report("0")?.status).toBe("success");
    expect(t.board.log.lines).toEqual([{ id: 0, time: 7, text: "▶ start" }]);

    // Within the pause after that batch, nothing more is handed over.
    t.batch.addLine("more");
    t.frame(16);
    t.frame(50);
    expect(t.applied).toEqual([2]);
    t.frame(120);
    expect(t.applied).toEqual([2, 1]);
  });

  it("a flush hands over at once and a reset drops what waits, so no frame brings it later", () => {
    const t = setUp();
    t.batch.addLine("end");
    t.batch.flush();
    expect(t.board.log.lines.map((l) => l.text)).toEqual(["end"]);
    t.batch.addLine("stale");
    t.batch.addReport(report("1", "failed"));
    t.batch.reset();
    for (let at = 0; at < 1000 && t.frames().length > 0; at += 16) t.frame(at);
    expect(t.board.log.lines.map((l) => l.text)).toEqual(["end"]);
    expect(t.board.report("1")).toBeUndefined();
    expect(t.frames()).toHaveLength(0);
  });
});
