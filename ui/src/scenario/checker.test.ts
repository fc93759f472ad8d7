import { describe, expect, test } from "vitest";
import { createScenarioChecker, type CheckRequest, type Checked } from "./checker";
import { MAX_SCENARIO_BYTES, parseScenario } from "./scenario";

// A worker whose answers the test hands out, one posted text at a time.
function fakeWorker() {
  const posted: CheckRequest[] = [];
  const w = {
    onmessage: null as ((e: { data: unknown }) => void) | null,
    onerror: null as ((e: { preventDefault?: () => void }) => void) | null,
    postMessage: (m: CheckRequest) => posted.push(m),
    terminate: () => {},
  };
  const answer = () => {
    const m = posted.shift()!;
    const result = parseScenario(m.text);
    w.onmessage!({ data: { seq: m.seq, result, planKey: result.ok ? "k" : null } });
  };
  return { w, posted, answer };
}

const scenario = (n: number) => `name: s${n}\nprotocol: modbus_rtu\nsteps: []\n`;

describe("the scenario checker", () => {
  test("reads one text at a time, and of the texts typed meanwhile only the newest", () => {
    const { w, posted, answer } = fakeWorker();
    const seen: Checked[] = [];
    const c = createScenarioChecker((x) => seen.push(x), () => w as unknown as Worker);
    c.check(scenario(1));
    c.check(scenario(2));
    c.check(scenario(3));
    expect(posted.map((p) => p.text)).toEqual([scenario(1)]);
    answer();
    // The verdict on text 1 is already old: it is not shown, text 3 is read next.
    expect(seen).toEqual([]);
    expect(posted.map((p) => p.text)).toEqual([scenario(3)]);
    answer();
    expect(seen.map((s) => [s.text, s.by, s.result.ok])).toEqual([[scenario(3), "worker", true]]);
  });

  test("a text refused before reading is answered at once, and an answer still coming is dropped", () => {
    const { w, posted, answer } = fakeWorker();
    const seen: Checked[] = [];
    const c = createScenarioChecker((x) => seen.push(x), () => w as unknown as Worker);
    c.check(scenario(1));
    const big = "#".repeat(MAX_SCENARIO_BYTES + 1);
    c.check(big);
    expect(seen.map((s) => s.text === big && !s.result.ok && s.result.error)).toEqual([expect.stringMatching(/^시나리오가 너무 큽니다/)]);
    answer();
    expect(seen).toHaveLength(1);
    // The worker is free again.
    c.check(scenario(4));
    expect(posted.map((p) => p.text)).toEqual([scenario(4)]);
  });

  test("a worker that fails to load leaves the reading to the page", () => {
    const { w } = fakeWorker();
    const seen: Checked[] = [];
    const c = createScenarioChecker((x) => seen.push(x), () => w as unknown as Worker);
    c.check(scenario(1));
    w.onerror!({});
    c.check(scenario(2));
    expect(seen.map((s) => [s.text, s.by])).toEqual([
      [scenario(1), "page"],
      [scenario(2), "page"],
    ]);
  });
});
