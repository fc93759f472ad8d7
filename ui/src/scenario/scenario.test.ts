import { describe, expect, test } from "vitest";
import { EXAMPLE_SCENARIO } from "./example";
import { MAX_SCENARIO_BYTES, parseScenario, planScenario, stepLabel, type Scenario } from "./scenario";
import { appendRunLog, EMPTY_RUN_LOG } from "./runLog";
import { checkExpect, formatReadValue, interpolateVars, resolveWriteValue } from "./values";

const head = "name: t\nprotocol: modbus_rtu\n";
const withSteps = (steps: string) => `${head}steps:\n${steps}`;

function errorOf(text: string): string {
  const r = parseScenario(text);
  if (r.ok) throw new Error("expected a validation error");
  return r.error;
}

describe("parseScenario refuses, with the first error in document order", () => {
  test.each([
    ["not a single document", "name: a\n---\nname: b\n", /^YAML 구문 오류: .+/],
    ["broken syntax", "name: [a\n", /^YAML 구문 오류: .+/],
    ["top level a list", "- 1\n- 2\n", "시나리오 최상위는 객체 형식이어야 합니다."],
    ["top level a scalar", "hello", "시나리오 최상위는 객체 형식이어야 합니다."],
    ["no name", "protocol: modbus_rtu\nsteps: []\n", "'name'(시나리오 이름)이 필요합니다."],
    ["blank name", "name: '  '\nprotocol: modbus_rtu\nsteps: []\n", "'name'(시나리오 이름)이 필요합니다."],
    ["numeric name", "name: 12\nprotocol: modbus_rtu\nsteps: []\n", "'name'(시나리오 이름)이 필요합니다."],
    ["unknown protocol", "name: a\nprotocol: profibus\nsteps: []\n", "'protocol'은 modbus_rtu | modbus_tcp | ls_cnet 중 하나여야 합니다."],
    ["no steps", `${head}`, "'steps' 배열이 필요합니다."],
    ["steps a mapping", `${head}steps: {a: 1}\n`, "'steps' 배열이 필요합니다."],
    ["step not a mapping", withSteps("  - 3\n"), "steps[0]: 각 단계는 객체여야 합니다."],
    ["unknown action", withSteps("  - action: jump\n"), "steps[0]: action은 read | write | wait | loop | log 중 하나여야 합니다."],
    ["no action", withSteps("  - symbol: A\n"), "steps[0]: action은 read | write | wait | loop | log 중 하나여야 합니다."],
    ["read without symbol", withSteps("  - action: read\n"), "steps[0]: read에는 'symbol'이 필요합니다."],
    ["read with a numeric symbol", withSteps("  - action: read\n    symbol: 5\n"), "steps[0]: read에는 'symbol'이 필요합니다."],
    ["read with a list expect", withSteps("  - action: read\n    symbol: A\n    expect: [1]\n"), "steps[0]: 'expect'는 숫자 또는 문자열이어야 합니다."],
    ["read with a boolean expect", withSteps("  - action: read\n    symbol: A\n    expect: true\n"), "steps[0]: 'expect'는 숫자 또는 문자열이어야 합니다."],
    ["write without symbol", withSteps("  - action: write\n    value: 1\n"), "steps[0]: write에는 'symbol'이 필요합니다."],
    ["write without value", withSteps("  - action: write\n    symbol: A\n"), "steps[0]: write에는 'value'(숫자/문자열)가 필요합니다."],
    ["write with a null value", withSteps("  - action: write\n    symbol: A\n    value: null\n"), "steps[0]: write에는 'value'(숫자/문자열)가 필요합니다."],
    ["wait without ms", withSteps("  - action: wait\n"), "steps[0]: wait에는 'ms'(0 이상 숫자)가 필요합니다."],
    ["wait below 0", withSteps("  - action: wait\n    ms: -1\n"), "steps[0]: wait에는 'ms'(0 이상 숫자)가 필요합니다."],
    ["wait with text ms", withSteps("  - action: wait\n    ms: '100'\n"), "steps[0]: wait에는 'ms'(0 이상 숫자)가 필요합니다."],
    ["wait of NaN", withSteps("  - action: wait\n    ms: .nan\n"), "steps[0]: wait에는 'ms'(0 이상 숫자)가 필요합니다."],
    ["loop count 0", withSteps("  - action: loop\n    count: 0\n    steps: []\n"), "steps[0]: loop에는 'count'(1 이상)가 필요합니다."],
    ["loop without count", withSteps("  - action: loop\n    steps: []\n"), "steps[0]: loop에는 'count'(1 이상)가 필요합니다."],
    ["loop without steps", withSteps("  - action: loop\n    count: 2\n"), "steps[0]: loop에는 'steps' 배열이 필요합니다."],
    ["log with a numeric message", withSteps("  - action: log\n    message: 3\n"), "steps[0]: 'message'는 문자열이어야 합니다."],
    [
      "a nested location",
      withSteps(
        "  - action: log\n  - action: log\n  - action: log\n  - action: log\n" +
          "  - action: loop\n    count: 2\n    steps:\n      - action: log\n      - action: wait\n        ms: -5\n",
      ),
      "steps[4].steps[1]: wait에는 'ms'(0 이상 숫자)가 필요합니다.",
    ],
    [
      "two loops deep",
      withSteps(
        "  - action: loop\n    count: 1\n    steps:\n      - action: loop\n        count: 1\n        steps:\n          - action: read\n",
      ),
      "steps[0].steps[0].steps[0]: read에는 'symbol'이 필요합니다.",
    ],
    ["the first bad step wins", withSteps("  - action: read\n  - 7\n"), "steps[0]: read에는 'symbol'이 필요합니다."],
  ])("%s", (_, text, expected) => {
    const error = errorOf(text);
    if (typeof expected === "string") expect(error).toBe(expected);
    else expect(error).toMatch(expected);
  });

  test("a text over the size bound is refused as too large, with its size, in UTF-8 bytes", () => {
    const big = `${head}steps:\n` + "  - action: log\n".repeat(MAX_SCENARIO_BYTES / 16);
    expect(errorOf(big)).toBe(`시나리오가 너무 큽니다: ${(big.length).toLocaleString("en-US")}바이트 (최대 262,144바이트 = 256 KiB)`);
    // Hangul takes three bytes a character: 100,000 of them are over the bound.
    expect(errorOf(`${head}steps: []\ndescription: ${"가".repeat(100_000)}\n`)).toBe("시나리오가 너무 큽니다: 300,053바이트 (최대 262,144바이트 = 256 KiB)");
    // Right at the bound the text is read.
    const fits = `${head}steps: []\n#`;
    expect(parseScenario(fits + "x".repeat(MAX_SCENARIO_BYTES - fits.length)).ok).toBe(true);
  });

  test("aliases: ordinary reuse reads, a document that expands beyond the bound does not", () => {
    // Twenty anchors, each named by an alias: a list of steps and values reused.
    let text = `${head}x-defs:\n`;
    for (let i = 0; i < 20; i++) text += `  d${i}: &s${i} {action: log, message: m${i}}\n`;
    text += "steps:\n";
    for (let i = 0; i < 20; i++) text += `  - *s${i}\n`;
    text += "  - action: loop\n    count: 2\n    steps: [*s0, *s1, *s0]\n";
    const r = parseScenario(text);
    if (!r.ok) throw new Error(r.error);
    expect(planScenario(r.scenario)).toHaveLength(24);
    expect(r.scenario.steps[19]).toEqual({ action: "log", message: "m19" });

    // A step reused in a block, the block in a cycle, the cycle in seven loops:
    // fifteen aliases that the reader's own count of alias uses takes for an attack.
    const nested =
      `${head}x-step: &s {action: read, symbol: LEVEL, onFail: continue}\n` +
      "x-block: &b1 [*s, {action: wait, ms: 10}, *s, *s, *s]\n" +
      `x-cycle: &b2 [${Array(4).fill("{action: loop, count: 2, steps: *b1}").join(", ")}]\nsteps:\n` +
      Array.from({ length: 7 }, (_, i) => `  - {action: loop, count: ${i + 1}, steps: *b2}\n`).join("");
    const n = parseScenario(nested);
    if (!n.ok) throw new Error(n.error);
    expect(planScenario(n.scenario)).toHaveLength(7 * (1 + 4 * (1 + 5)));

    // The billion laughs: nine levels of ten aliases each.
    let bomb = `${head}a0: &a0 [lol]\n`;
    for (let i = 1; i <= 9; i++) bomb += `a${i}: &a${i} [${Array(10).fill(`*a${i - 1}`).join(", ")}]\n`;
    bomb += "steps: [{action: loop, count: 1, steps: *a9}]\n";
    expect(errorOf(bomb)).toBe("YAML 별칭을 펼친 크기가 너무 큽니다 (최대 500,000개 노드)");
    // An alias inside what it names stands for an endless document.
    expect(errorOf(`${head}steps: &loop [{action: loop, count: 1, steps: *loop}]\n`)).toMatch(/^YAML 별칭을 펼친 크기가 너무 큽니다/);
  });

  test("deep nesting is refused at once instead of freezing the page", () => {
    const deep = `${head}steps: ${"[".repeat(100000)}${"]".repeat(100000)}\n`;
    expect(errorOf(deep)).toMatch(/^YAML 구문 오류: 괄호 중첩/);
    // Deep block nesting within the size limit still reads: loops nest to any depth.
    let text = `${head}steps:\n`;
    let indent = "  ";
    for (let i = 0; i < 200; i++) {
      text += `${indent}- action: loop\n${indent}  count: 1\n${indent}  steps:\n`;
      indent += "  ";
    }
    const r = parseScenario(`${text}${indent}- action: log\n`);
    expect(r.ok && planScenario(r.scenario).at(-1)).toMatchObject({ depth: 200 });
  });
});

describe("parseScenario accepts", () => {
  test("the example, with its fields and defaults", () => {
    const r = parseScenario(EXAMPLE_SCENARIO);
    if (!r.ok) throw new Error(r.error);
    expect(r.scenario).toMatchObject({
      name: "온도 설정값 검증",
      protocol: "modbus_rtu",
      description: "설정값을 쓰고 되읽어 확인한 뒤 상태를 반복 모니터링합니다",
      preset: "Bench-Rig A1",
    });
    expect(r.scenario.steps[1]).toEqual({ action: "write", symbol: "TEMP_SETPOINT", value: 250, onFail: "stop" });
    expect(r.scenario.steps[3]).toEqual({
      action: "read",
      symbol: "TEMP_SETPOINT",
      expect: 250,
      storeAs: "sp",
      onFail: "continue",
    });
  });

  test("trimmed names, ignored keys, default message, stop for unknown onFail, endless loops", () => {
    const r = parseScenario(
      "name: '  A  '\nprotocol: ls_cnet\nextra: 1\ndescription: 5\nsteps:\n" +
        "  - action: log\n  - action: read\n    symbol: X\n    onFail: later\n    storeAs: 3\n" +
        "  - action: loop\n    count: .inf\n    steps: []\n  - action: wait\n    ms: 0.5\n",
    );
    if (!r.ok) throw new Error(r.error);
    expect(r.scenario.name).toBe("A");
    expect(r.scenario.description).toBeUndefined();
    expect(r.scenario.steps).toEqual([
      { action: "log", message: "" },
      { action: "read", symbol: "X", onFail: "stop" },
      { action: "loop", count: Infinity, steps: [] },
      { action: "wait", ms: 0.5 },
    ]);
  });
});

describe("plan and labels", () => {
  test("the example's plan: paths, depths and labels in document order", () => {
    const r = parseScenario(EXAMPLE_SCENARIO);
    if (!r.ok) throw new Error(r.error);
    expect(planScenario(r.scenario).map((p) => [p.path, p.depth, p.label])).toEqual([
      ["0", 0, "로그 · 시나리오 시작"],
      ["1", 0, "쓰기 · TEMP_SETPOINT = 250"],
      ["2", 0, "대기 · 200 ms"],
      ["3", 0, "읽기 · TEMP_SETPOINT (기대 250)"],
      ["4", 0, "반복 · 3회"],
      ["4.0", 1, "읽기 · DI_STATUS"],
      ["4.1", 1, "로그 · 디지털 입력 상태 = ${di}"],
      ["4.2", 1, "대기 · 300 ms"],
      ["5", 0, "로그 · 완료 (설정값 ${sp})"],
    ]);
  });

  test("nested loops continue the paths", () => {
    const s: Scenario = {
      name: "n",
      protocol: "modbus_tcp",
      steps: [{ action: "loop", count: 2, steps: [{ action: "loop", count: 1, steps: [{ action: "wait", ms: 1 }] }] }, { action: "log", message: "x" }],
    };
    expect(planScenario(s).map((p) => `${p.path}@${p.depth}`)).toEqual(["0@0", "0.0@1", "0.0.0@2", "1@0"]);
    expect(stepLabel({ action: "read", symbol: "S", expect: "ON", onFail: "stop" })).toBe("읽기 · S (기대 ON)");
  });
});

describe("values", () => {
  test.each([
    [250, 249.99, null],
    [250, 249.9, "기대 250 ≠ 실제 249.9"],
    [250, 250, null],
    [251, 250, "기대 251 ≠ 실제 250"],
    ["ON", 1, "기대 ON ≠ 실제 1"],
    ["1", 1, null],
    [0.5, 0.5000001, null],
    [0, 0.0000005, null],
    [0, 0.00001, "기대 0 ≠ 실제 0"],
  ] as const)("expect %s against a read of %s", (expected, value, detail) => {
    expect(checkExpect(expected, value)).toBe(detail);
  });

  test.each([
    [2.5, "2.5"],
    [1 / 3, "0.3333"],
    [250, "250"],
    [-0.00004, "-0"],
    [1.99999, "2"],
    [NaN, "NaN"],
  ])("formatReadValue(%s) is %s", (v, text) => expect(formatReadValue(v)).toBe(text));

  test("interpolation fills known variables in both notations and leaves unknown ones visible", () => {
    const vars = new Map([["sp", 250], ["di_1", 1]]);
    expect(interpolateVars("a ${sp} b {di_1} c ${x} d {y} e ${sp-1}", vars)).toBe("a 250 b 1 c {x} d {y} e ${sp-1}");
  });

  test("write values: numbers, variables, numeric text, anything else is 0", () => {
    const vars = new Map([["sp", 7]]);
    expect([12, "sp", "0x10", "abc", ""].map((v) => resolveWriteValue(v, vars))).toEqual([12, 7, 16, 0, 0]);
  });
});

test("the run log keeps its newest lines and counts the ones it let go", () => {
  const line = (id: number) => ({ id, time: 0, text: String(id) });
  let log = EMPTY_RUN_LOG;
  for (let i = 0; i < 5; i++) log = appendRunLog(log, [line(3 * i), line(3 * i + 1), line(3 * i + 2)], 7);
  expect(log.lines.map((l) => l.id)).toEqual([8, 9, 10, 11, 12, 13, 14]);
  expect(log.dropped).toBe(8);
});
