import { describe, expect, it } from "vitest";
import { paintByHand } from "../kit/paintByHand";
import { RunBoard } from "./runBoard";
import { createRunBatch } from "./runBatch";
import type { StepReport } from "./runner";

const report = (path: string, status: StepReport["status"]): StepReport => ({ path, label: path, status, detail: "", startedAt: 0 });

describe("a run's batches", () => {
  function setUp() {
    const hand = paintByHand();
    const board = new RunBoard();
    const applied: number[] = [];
    const apply = board.apply.bind(board);
    board.apply = (reports, lines) => {
      applied.push(reports.size + lines.length);
      apply(reports, lines);
    };
    const batch = createRunBatch(board, hand.painter, () => 7);
    // A frame, and the microtasks after it, as the browser runs them.
    const frame = async (at: number) => {
      hand.frame(at);
      await Promise.resolve();
    };
    return { board, batch, applied, frame, waiting: hand.waiting };
  }

  it("hands what came between two paced frames to the board, the rows in one frame and the log lines in the next", async () => {
    const t = setUp();
    t.batch.addLine("▶ start");
    t.batch.addReport(report("0", "running"));
    t.batch.addReport(report("0", "success"));
    expect(t.applied).toEqual([]);
    await t.frame(0);
    // The latest report of a step wins; the line waits for a frame of its own.
    expect(t.applied).toEqual([1]);
    expect(t.board.report("0")?.status).toBe("success");
    expect(t.board.log.lines).toEqual([]);
    await t.frame(16);
    expect(t.applied).toEqual([1, 1]);
    expect(t.board.log.lines).toEqual([{ id: 0, time: 7, text: "▶ start" }]);

    // Within the pause after that batch, nothing more is handed over; lines alone need one frame.
    t.batch.addLine("more");
    await t.frame(33);
    await t.frame(50);
    expect(t.applied).toEqual([1, 1]);
    await t.frame(120);
    expect(t.applied).toEqual([1, 1, 1]);
    expect(t.board.log.lines.map((l) => l.text)).toEqual(["▶ start", "more"]);
  });

  it("a flush hands over at once and a reset drops what waits, so no frame brings it later", async () => {
    const t = setUp();
    t.batch.addLine("end");
    t.batch.flush();
    expect(t.board.log.lines.map((l) => l.text)).toEqual(["end"]);
    t.batch.addLine("stale");
    t.batch.addReport(report("1", "failed"));
    t.batch.reset();
    for (let at = 0; at < 1000 && t.waiting() > 0; at += 16) await t.frame(at);
    expect(t.board.log.lines.map((l) => l.text)).toEqual(["end"]);
    expect(t.board.report("1")).toBeUndefined();
    expect(t.waiting()).toBe(0);
  });

  it("a reset after a batch's rows and before its lines drops the lines", async () => {
    const t = setUp();
    t.batch.addReport(report("0", "success"));
    t.batch.addLine("✓ 0");
    await t.frame(0);
    t.batch.reset();
    for (let at = 16; at < 1000 && t.waiting() > 0; at += 16) await t.frame(at);
    expect(t.board.report("0")?.status).toBe("success");
    expect(t.board.log.lines).toEqual([]);
  });

  it("rows that come due in the frame that hands over the last batch's lines wait for the next frame", async () => {
    // A painter whose every frame runs what waits, decorations first, as one
    // frame of the page's painter does when both are due.
    const decorations = new Map<unknown, () => void>();
    const paced = new Map<unknown, () => void>();
    const painter = {
      logFrame: () => {},
      decorate: (key: unknown, job: () => void) => void decorations.set(key, job),
      paced: (key: unknown, job: () => void) => void paced.set(key, job),
      cancel: (key: unknown) => (decorations.delete(key), paced.delete(key)),
      animate: () => () => {},
      inLogFrame: () => false,
    };
    const frame = async () => {
      const jobs = [...decorations.values(), ...paced.values()];
      decorations.clear();
      paced.clear();
      for (const job of jobs) job();
      await Promise.resolve();
    };
    const board = new RunBoard();
    const batch = createRunBatch(board, painter, () => 7);
    batch.addReport(report("0", "success"));
    batch.addLine("✓ 0");
    await frame();
    expect(board.report("0")?.status).toBe("success");
    batch.addReport(report("1", "success"));
    await frame();
    expect(board.log.lines.map((l) => l.text)).toEqual(["✓ 0"]);
    expect(board.report("1")).toBeUndefined();
    await frame();
    expect(board.report("1")?.status).toBe("success");
  });
});
