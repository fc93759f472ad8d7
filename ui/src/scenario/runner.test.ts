import { describe, expect, test } from "vitest";
import type { CnetRequest, CnetResponse, ModbusRequest, ModbusResponse } from "../ipc";
import type { Preset } from "../presets/model";
import { EXAMPLE_SCENARIO } from "./example";
import { runScenario, type RunResult, type ScenarioDevice, type StepReport } from "./runner";
import { parseScenario, type Scenario } from "./scenario";

const reply = (r: Partial<ModbusResponse>): ModbusResponse => ({ registers: null, bits: null, elapsedMs: 1, txHex: "", rxHex: "", ...r });

/** A small Modbus device: holding registers that keep what is written, coils, and fixed discrete inputs. */
class FakeModbus implements ScenarioDevice {
  registers = new Map<number, number>();
  coils = new Map<number, boolean>();
  inputs = new Map<number, boolean>();
  sent: ModbusRequest[] = [];
  constructor(private readonly refuse?: string) {}
  async modbusRequest(sessionId: string, req: ModbusRequest): Promise<ModbusResponse> {
    if (this.refuse) throw `${this.refuse}${sessionId}`;
    this.sent.push(req);
    const range = (n: number) => Array.from({ length: n }, (_, i) => req.address + i);
    switch (req.function) {
      case 1:
        return reply({ bits: range(req.quantity!).map((a) => this.coils.get(a) ?? false) });
      case 2:
        return reply({ bits: range(req.quantity!).map((a) => this.inputs.get(a) ?? false) });
      case 3:
      case 4:
        return reply({ registers: range(req.quantity!).map((a) => this.registers.get(a) ?? 0) });
      case 5:
        this.coils.set(req.address, req.coils![0]);
        return reply({});
      default:
        req.values!.forEach((v, i) => this.registers.set(req.address + i, v));
        return reply({});
    }
  }
  cnetRequest(): Promise<CnetResponse> {
    throw new Error("not a Cnet device");
  }
}

const rtuPreset = (extra: Partial<Preset> = {}): Preset => ({
  presetName: "Bench",
  protocol: "modbus_rtu",
  addressBase: "plc",
  wordOrder: "big",
  connection: { slaveId: 7 },
  symbols: [
    { name: "TEMP_SETPOINT", address: 40001, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "°C", watch: false },
    { name: "DI_STATUS", address: 10001, functionCode: 2, dataType: "bool", count: 1, scale: 1, unit: "", watch: false },
  ],
  ...extra,
});

function scenarioOf(text: string): Scenario {
  const r = parseScenario(text);
  if (!r.ok) throw new Error(r.error);
  return r.scenario;
}

async function run(scenario: Scenario, device: ScenarioDevice, preset: Preset | null, signal = new AbortController().signal) {
  const reports: StepReport[] = [];
  const log: string[] = [];
  const result: RunResult = await runScenario(scenario, {
    preset,
    signal,
    device,
    onStep: (r) => reports.push(r),
    onLog: (l) => log.push(l),
  });
  const last = new Map<string, StepReport>();
  for (const r of reports) last.set(r.path, r);
  return { result, reports, log, last };
}

const steps = (yaml: string, protocol = "modbus_rtu") => scenarioOf(`name: t\nprotocol: ${protocol}\nsteps:\n${yaml}`);

describe("the example", () => {
  test("against a device that keeps what is written: 15 successes and the stored set point in the last log line", async () => {
    const device = new FakeModbus();
    device.inputs.set(0, true);
    const { result, log, last, reports } = await run(scenarioOf(EXAMPLE_SCENARIO), device, rtuPreset());
    expect(result).toEqual({ success: 15, failed: 0, skipped: 0, aborted: false });
    expect(log).toEqual([
      "시나리오 시작",
      "반복 1/3",
      "디지털 입력 상태 = 1",
      "반복 2/3",
      "디지털 입력 상태 = 1",
      "반복 3/3",
      "디지털 입력 상태 = 1",
      "완료 (설정값 250)",
    ]);
    expect(device.sent[0]).toEqual({ unitId: 7, function: 6, address: 0, values: [250] });
    expect(device.sent[1]).toEqual({ unitId: 7, function: 3, address: 0, quantity: 1 });
    expect(device.sent[2]).toEqual({ unitId: 7, function: 2, address: 0, quantity: 1 });
    expect(last.get("3")).toMatchObject({ status: "success", detail: "TEMP_SETPOINT = 250 °C" });
    expect(last.get("4")).toMatchObject({ status: "success", detail: "3회 반복" });
    expect(last.get("1")!.detail).toBe("TEMP_SETPOINT ← 250");
    // Every step reports "running" before its end, with times.
    const first = reports.filter((r) => r.path === "2");
    expect(first.map((r) => r.status)).toEqual(["running", "success"]);
    expect(first[1].finishedAt! - first[1].startedAt).toBeGreaterThanOrEqual(190);
  });

  test("with the page disconnected: the log succeeds, the write fails in the back end's words, the rest is skipped", async () => {
    const { result, last } = await run(
      scenarioOf(EXAMPLE_SCENARIO),
      new FakeModbus("세션이 연결되어 있지 않습니다: "),
      rtuPreset(),
    );
    expect(result).toEqual({ success: 1, failed: 1, skipped: 7, aborted: false });
    expect(last.get("1")).toMatchObject({ status: "failed", detail: "세션이 연결되어 있지 않습니다: modbus_rtu" });
    expect(["2", "3", "4", "4.0", "4.1", "4.2", "5"].map((p) => last.get(p)!.status)).toEqual(Array(7).fill("skipped"));
  });
});

describe("symbols and requests", () => {
  test.each([
    [
      "a preset without notation reads 40001 as protocol address 0",
      rtuPreset({ addressBase: undefined, wordOrder: undefined }),
      "  - action: read\n    symbol: TEMP_SETPOINT\n",
      { unitId: 7, function: 3, address: 0, quantity: 1 },
    ],
    [
      "a TCP preset gives its unit id; a float with a scale is divided and sent as two registers by 16",
      {
        presetName: "T",
        protocol: "modbus_tcp",
        wordOrder: "little",
        connection: { unitId: 9 },
        symbols: [{ name: "F", address: 40011, functionCode: 3, dataType: "float32", count: 1, scale: 0.5, unit: "", watch: false }],
      },
      "  - action: write\n    symbol: F\n    value: 3\n",
      { unitId: 9, function: 16, address: 10, values: [0, 0x40c0] },
    ],
    [
      "a bit symbol is written with function 5, the coil on for any non-zero value",
      {
        ...rtuPreset(),
        symbols: [{ name: "C", address: 5, functionCode: 1, dataType: "bool", count: 1, scale: 1, unit: "", watch: false }],
      },
      "  - action: write\n    symbol: C\n    value: '2'\n",
      { unitId: 7, function: 5, address: 4, coils: [true] },
    ],
  ] as [string, Preset, string, ModbusRequest][])("%s", async (_, preset, yaml, request) => {
    const device = new FakeModbus();
    const { result } = await run(steps(yaml), device, preset);
    expect(result.success).toBe(1);
    expect(device.sent).toEqual([request]);
  });

  test("scaled reads, stored variables written back, and the expectation rules", async () => {
    const device = new FakeModbus();
    device.registers.set(0, 2500); // 250.0 at scale 0.1
    device.registers.set(1, 2499); // 249.9
    const preset = rtuPreset({
      symbols: [
        { name: "A", address: 40001, functionCode: 3, dataType: "int16", count: 1, scale: 0.1, unit: "", watch: false },
        { name: "B", address: 40002, functionCode: 3, dataType: "int16", count: 1, scale: 0.1, unit: "", watch: false },
        { name: "OUT", address: 40003, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: false },
      ],
    });
    const { result, last, log } = await run(
      steps(
        "  - {action: read, symbol: A, expect: 250, storeAs: a}\n" +
          "  - {action: read, symbol: B, expect: 250, storeAs: b, onFail: continue}\n" +
          "  - {action: read, symbol: A, expect: 'ON', onFail: continue}\n" +
          "  - {action: write, symbol: OUT, value: b}\n" +
          "  - {action: log, message: 'a={a} b=${b} c={c}'}\n",
      ),
      device,
      preset,
    );
    expect(last.get("1")).toMatchObject({ status: "failed", detail: "기대 250 ≠ 실제 249.9" });
    expect(last.get("2")).toMatchObject({ status: "failed", detail: "기대 ON ≠ 실제 250" });
    expect(device.registers.get(2)).toBe(249); // 249.9 written through a scale of 1, truncated by uint16
    expect(log).toEqual(["a=250 b=249.9 c={c}"]);
    expect(result).toEqual({ success: 3, failed: 2, skipped: 0, aborted: false });
  });

  test("no active preset, or no such symbol, fails the step with the same text", async () => {
    for (const preset of [null, rtuPreset()]) {
      const { last } = await run(steps("  - action: read\n    symbol: NOPE\n"), new FakeModbus(), preset);
      expect(last.get("0")).toMatchObject({ status: "failed", detail: "심볼 'NOPE'을(를) 활성 프리셋에서 찾을 수 없습니다." });
    }
  });

  test("Cnet: station number from the preset, rss and wss with the symbol's size, NAK codes fail the step", async () => {
    const sent: CnetRequest[] = [];
    const memory = new Map<string, string>();
    const device: ScenarioDevice = {
      modbusRequest: () => Promise.reject("not Modbus"),
      cnetRequest: async (sessionId, req) => {
        expect(sessionId).toBe("ls_cnet");
        sent.push(req);
        const dev = req.devices![0];
        const base = { elapsedMs: 1, txHex: "", rxHex: "" };
        if (dev.startsWith("%DW")) return { ...base, values: null, nakCode: "1132" };
        if (req.command === "wss") memory.set(dev, req.values![0]);
        return { ...base, values: req.command === "rss" ? [memory.get(dev) ?? "0000"] : null, nakCode: null };
      },
    };
    const preset: Preset = {
      presetName: "LS",
      protocol: "ls_cnet",
      connection: { stationNo: 3 },
      symbols: [
        { name: "W", device: "%MW100", dataType: "word", watch: false },
        { name: "BAD", device: "%DW0", dataType: "word", watch: false },
      ],
    };
    const { result, last } = await run(
      steps(
        "  - {action: write, symbol: W, value: -2}\n  - {action: read, symbol: W, expect: 65534}\n  - {action: read, symbol: BAD}\n",
        "ls_cnet",
      ),
      device,
      preset,
    );
    expect(sent.slice(0, 2)).toEqual([
      { stationNo: 3, command: "wss", devices: ["%MW100"], values: ["FFFE"] },
      { stationNo: 3, command: "rss", devices: ["%MW100"] },
    ]);
    expect(last.get("1")).toMatchObject({ status: "success", detail: "W = 65534" });
    expect(last.get("2")).toMatchObject({ status: "failed", detail: "NAK 응답 (코드 1132)" });
    expect(result).toEqual({ success: 2, failed: 1, skipped: 0, aborted: false });
  });

  test("Cnet: an LWord past what a double holds is shown with its exact decimal, also in a mismatch", async () => {
    const device: ScenarioDevice = {
      modbusRequest: () => Promise.reject("not Modbus"),
      cnetRequest: async () => ({ values: ["04D2162E00FFFFFF"], elapsedMs: 1, txHex: "", rxHex: "", nakCode: null }),
    };
    const preset: Preset = { presetName: "LS", protocol: "ls_cnet", symbols: [{ name: "L", device: "%ML0", dataType: "lword", watch: false }] };
    const { last } = await run(
      steps("  - {action: read, symbol: L, onFail: continue}\n  - {action: read, symbol: L, expect: ON, onFail: continue}\n", "ls_cnet"),
      device,
      preset,
    );
    expect(last.get("0")!.detail).toBe("L = 347364508102033407");
    expect(last.get("1")!.detail).toBe("기대 ON ≠ 실제 347364508102033407");
  });
});

describe("control flow", () => {
  test("a loop count of 2.9 turns twice, and a failing stop step inside a loop ends the loop and the run", async () => {
    const { log, result } = await run(steps("  - action: loop\n    count: 2.9\n    steps:\n      - action: log\n"), new FakeModbus(), null);
    expect(log).toEqual(["반복 1/2", "", "반복 2/2", ""]);
    expect(result.success).toBe(3);

    const stopped = await run(
      steps("  - action: loop\n    count: 5\n    steps:\n      - {action: read, symbol: X}\n      - action: log\n  - action: log\n"),
      new FakeModbus(),
      null,
    );
    expect(stopped.log).toEqual(["반복 1/5"]);
    expect(stopped.last.get("0")).toMatchObject({ status: "failed", detail: "5회 반복" });
    expect(stopped.result).toEqual({ success: 0, failed: 2, skipped: 2, aborted: false });
  });

  // An abort 30 ms into a wait of a minute: the wait ends at once and is reported aborted, not done.
  test.each<[string, string, string, RunResult, Record<string, string>]>([
    [
      "a wait followed by more steps",
      "  - {action: wait, ms: 60000}\n  - action: loop\n    count: 2\n    steps:\n      - action: log\n  - action: log\n",
      "0",
      { success: 0, failed: 0, skipped: 3, aborted: true },
      { "1": "skipped", "1.0": "skipped", "2": "skipped" },
    ],
    ["the last step", "  - action: log\n  - {action: wait, ms: 60000}\n", "1", { success: 1, failed: 0, skipped: 0, aborted: true }, { "0": "success" }],
    [
      "a wait inside a loop",
      "  - action: loop\n    count: 3\n    steps:\n      - {action: wait, ms: 60000}\n      - action: log\n  - action: log\n",
      "0.0",
      { success: 0, failed: 1, skipped: 2, aborted: true },
      { "0": "failed", "0.1": "skipped", "1": "skipped" },
    ],
  ])("an abort cuts %s short: the wait is aborted, not a success", async (_, yaml, waitPath, want, others) => {
    const abort = new AbortController();
    setTimeout(() => abort.abort(), 30);
    const t0 = Date.now();
    const { result, last } = await run(steps(yaml), new FakeModbus(), null, abort.signal);
    expect(Date.now() - t0).toBeLessThan(10000);
    const wait = last.get(waitPath)!;
    expect(wait.status).toBe("aborted");
    expect(wait.detail).toMatch(/^60000 ms 대기 중 중단 \(\d+ ms 경과\)$/);
    expect(result).toEqual(want);
    for (const [path, status] of Object.entries(others)) expect(last.get(path)!.status, path).toBe(status);
  });

  test("an endless loop runs until aborted without starving the event loop, then is marked failed", async () => {
    const abort = new AbortController();
    let ticks = 0;
    const timer = setInterval(() => ++ticks >= 3 && abort.abort(), 5);
    const { result, last, log } = await run(
      steps("  - action: loop\n    count: .inf\n    steps:\n      - {action: log, message: x}\n  - action: log\n"),
      new FakeModbus(),
      null,
      abort.signal,
    );
    clearInterval(timer);
    expect(log.length).toBeGreaterThan(2);
    expect(log[0]).toBe("반복 1/∞");
    expect(last.get("0")).toMatchObject({ status: "failed", detail: "∞회 반복" });
    expect(last.get("1")!.status).toBe("skipped");
    expect(result.aborted).toBe(true);
    expect(result.skipped).toBe(1);
  });

  test("a request in flight when the abort comes is waited for", async () => {
    const abort = new AbortController();
    let answered = false;
    const device: ScenarioDevice = {
      ...new FakeModbus(),
      modbusRequest: () =>
        new Promise((resolve) => {
          abort.abort();
          setTimeout(() => {
            answered = true;
            resolve(reply({ registers: [4] }));
          }, 20);
        }),
      cnetRequest: () => Promise.reject("no"),
    };
    const { last, result } = await run(steps("  - {action: read, symbol: TEMP_SETPOINT}\n  - action: log\n"), device, rtuPreset(), abort.signal);
    expect(answered).toBe(true);
    expect(last.get("0")).toMatchObject({ status: "success", detail: "TEMP_SETPOINT = 4 °C" });
    expect(result).toEqual({ success: 1, failed: 0, skipped: 1, aborted: true });
  });
});
