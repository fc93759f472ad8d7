import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startRepeat } from "./repeat";
import { mergeOutcomes, newGate, runCycle, startPolling, type WatchMap } from "./watch";

describe("mergeOutcomes", () => {
  it("a first reading is not a change; a later different one is", () => {
    let map: WatchMap = {};
    map = mergeOutcomes(map, [{ name: "T", values: ["21.5 °C"] }], 1000);
    expect(map.T).toEqual({ current: ["21.5 °C"], previous: null, changedAt: null, changeSeq: 0, error: null });
    map = mergeOutcomes(map, [{ name: "T", values: ["21.6 °C"] }], 2000);
    expect(map.T).toEqual({ current: ["21.6 °C"], previous: ["21.5 °C"], changedAt: 2000, changeSeq: 1, error: null });
  });

  it("compares the shown texts: equal texts, or a change below the shown precision, are no change", () => {
    const first = mergeOutcomes({}, [{ name: "F", values: ["1.2346", "7"] }], 1);
    // 1.23456 and 1.23459 both show as 1.2346: the formatter already made them equal.
    const again = mergeOutcomes(first, [{ name: "F", values: ["1.2346", "7"] }], 2);
    expect(again.F).toBe(first.F);
    const shorter = mergeOutcomes(first, [{ name: "F", values: ["1.2346"] }], 3);
    expect(shorter.F.changeSeq).toBe(1);
  });

  it("a failure keeps the values and takes the error; the next success clears it", () => {
    let map = mergeOutcomes({}, [{ name: "A", values: ["5"] }, { name: "B", values: ["1"] }], 1);
    map = mergeOutcomes(map, [{ name: "A", error: "응답 시간 초과" }, { name: "B", values: ["2"] }], 2);
    expect(map.A).toEqual({ current: ["5"], previous: null, changedAt: null, changeSeq: 0, error: "응답 시간 초과" });
    expect(map.B.changeSeq).toBe(1);
    map = mergeOutcomes(map, [{ name: "A", values: ["5"] }], 3);
    expect(map.A.error).toBeNull();
    expect(map.A.changeSeq).toBe(0);
  });
});

describe("runCycle", () => {
  it("reads one symbol at a time, merges once, and never runs beside another cycle", async () => {
    const gate = newGate();
    const answers: ((v: string[]) => void)[] = [];
    let outstanding = 0;
    let most = 0;
    const read = () =>
      new Promise<string[]>((resolve) => {
        outstanding++;
        most = Math.max(most, outstanding);
        answers.push((v) => {
          outstanding--;
          resolve(v);
        });
      });
    const merges: unknown[] = [];
    const symbols = [{ name: "a" }, { name: "b" }];
    const cycle = runCycle(symbols, read, gate, (o) => merges.push(o));
    await runCycle(symbols, read, gate, (o) => merges.push(o)); // swallowed
    expect(answers).toHaveLength(1);
    answers[0](["1"]);
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1](["2"]);
    await cycle;
    expect(most).toBe(1);
    expect(merges).toEqual([[{ name: "a", values: ["1"] }, { name: "b", values: ["2"] }]]);
  });

  it("records a failure's text and goes on; a removed panel stores nothing", async () => {
    const merges: unknown[] = [];
    const gate = newGate();
    await runCycle(
      [{ name: "a" }, { name: "b" }, { name: "c" }],
      async (s) => {
        if (s.name === "a") throw "이 세션은 마스터/클라이언트 모드가 아닙니다";
        if (s.name === "b") throw new Error("NAK 1132");
        return ["3"];
      },
      gate,
      (o) => merges.push(o),
    );
    expect(merges).toEqual([
      [
        { name: "a", error: "이 세션은 마스터/클라이언트 모드가 아닙니다" },
        { name: "b", error: "Error: NAK 1132" },
        { name: "c", values: ["3"] },
      ],
    ]);
    const gone = newGate();
    await runCycle([{ name: "a" }], async () => {
      gone.removed = true;
      return ["1"];
    }, gone, (o) => merges.push(o));
    expect(merges).toHaveLength(1);
  });
});

describe("timers", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("polling runs a cycle at once and then every interval; a slow cycle swallows the ticks inside it", async () => {
    const gate = newGate();
    let started = 0;
    let finish: () => void = () => undefined;
    const cycle = () =>
      void runCycle([{ name: "a" }], () => {
        started++;
        return new Promise<string[]>((r) => (finish = () => r(["1"])));
      }, gate, () => undefined);
    const stop = startPolling(100, cycle);
    expect(started).toBe(1);
    await vi.advanceTimersByTimeAsync(350); // three ticks while the first cycle still waits
    expect(started).toBe(1);
    finish();
    await vi.advanceTimersByTimeAsync(100);
    expect(started).toBe(2);
    stop();
    finish();
    await vi.advanceTimersByTimeAsync(1000);
    expect(started).toBe(2);
  });

  it("a tick that fires late shortens the wait for the next one, and a missed tick is skipped", () => {
    let clock = 0;
    const at: number[] = [];
    const timers: [number, () => void][] = [];
    vi.spyOn(globalThis, "setTimeout").mockImplementation(((fn: () => void, ms: number) => {
      timers.push([clock + ms, fn]);
      return timers.length;
    }) as typeof setTimeout);
    const fireNext = (late: number) => {
      const [when, fn] = timers.shift()!;
      clock = when + late;
      fn();
    };
    startPolling(50, () => at.push(clock), () => clock);
    fireNext(20); // the 50 ms tick at 70
    fireNext(0); // the 100 ms tick on time
    fireNext(80); // the 150 ms tick at 230: the 200 ms tick is gone
    fireNext(0);
    expect(at).toEqual([0, 70, 100, 230, 250]);
    vi.restoreAllMocks();
  });

  it("the repeat timer never fires faster than every 50 ms and skips while a request is in flight", async () => {
    let sent = 0;
    let inFlight = false;
    const stop = startRepeat(20, () => inFlight, () => sent++);
    await vi.advanceTimersByTimeAsync(49);
    expect(sent).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toBe(1);
    inFlight = true;
    await vi.advanceTimersByTimeAsync(500);
    expect(sent).toBe(1); // skipped, not queued
    inFlight = false;
    await vi.advanceTimersByTimeAsync(50);
    expect(sent).toBe(2);
    stop();
    await vi.advanceTimersByTimeAsync(500);
    expect(sent).toBe(2);
  });
});
