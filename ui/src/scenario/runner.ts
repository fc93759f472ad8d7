// Runs a checked scenario against the session of its protocol, one step after
// another, reporting each step as it starts and ends.
import { errorText } from "../ipc";
import { isolateBidi } from "../kit/text";
import { nextTurn } from "../kit/turns";
import { cnetSymbols, ipcLink, modbusSymbols, type DeviceLink } from "../device/symbols";
import { cnetSymbolsOf, modbusNotation, modbusSymbolsOf, type CnetSymbol, type ModbusSymbol, presetConnection, type Preset } from "../presets/model";
import { countText, stepLabel, type Scenario, type ScenarioStep } from "./scenario";
import { checkExpect, formatReadValue, interpolateVars, resolveWriteValue } from "./values";

// "aborted": a step cut short by the operator's abort (a wait); it is neither
// a success nor a failure, and no counter takes it.
export type StepStatus = "pending" | "running" | "success" | "failed" | "skipped" | "aborted";

export interface StepReport {
  path: string;
  label: string;
  status: StepStatus;
  detail: string;
  startedAt: number;
  finishedAt?: number;
}

export interface RunResult {
  success: number;
  failed: number;
  skipped: number;
  aborted: boolean;
}

/** The two back-end commands a run uses; the IPC bridge in the window, a fake in tests. */
export type ScenarioDevice = DeviceLink;

export interface RunOptions {
  /** The active preset of the scenario's protocol, or none. */
  preset: Preset | null;
  signal: AbortSignal;
  onStep: (report: StepReport) => void;
  onLog: (line: string) => void;
  device?: ScenarioDevice;
  now?: () => number;
}

export interface RunContext {
  variables: Map<string, number>;
  stopped: boolean;
  aborted: boolean;
  success: number;
  failed: number;
  skipped: number;
}

interface Runner {
  scenario: Scenario;
  ctx: RunContext;
  opts: RunOptions;
  device: ScenarioDevice;
  now: () => number;
  turns: Turns;
  /** The preset's symbols by name, read from the preset when first asked for. */
  modbusSymbols: Map<string, ModbusSymbol> | null;
  cnetSymbols: Map<string, CnetSymbol> | null;
}

interface Outcome {
  ok: boolean;
  detail: string;
}

class StepFailure extends Error {}

// Steps that never wait for anything (logs, loops of logs) would otherwise run
// as one long chain of microtasks and freeze the window; the event loop gets a
// turn at least this often.
const YIELD_EVERY_MS = 12;

/**
 * When the event loop last had a turn: a message posted before each step is
 * delivered at the loop's next turn, which a step that waits for the window
 * shell's answer gives it anyway. Only a run that has not waited for that
 * long yields on its own, so that reads and writes never stop between their
 * requests for a turn they have already had.
 */
class Turns {
  private last = performance.now();
  private posted = false;

  /** Before a step: to be told of the loop's next turn. */
  watch(): void {
    if (this.posted) return;
    this.posted = true;
    nextTurn(() => {
      this.posted = false;
      this.last = performance.now();
    });
  }

  /** After a step: a turn of the event loop, unless it had one lately. */
  async yieldIfDue(): Promise<void> {
    if (performance.now() - this.last < YIELD_EVERY_MS) return;
    await new Promise<void>((resolve) => nextTurn(resolve));
    this.last = performance.now();
  }
}

export async function runScenario(scenario: Scenario, opts: RunOptions): Promise<RunResult> {
  const ctx: RunContext = { variables: new Map(), stopped: false, aborted: false, success: 0, failed: 0, skipped: 0 };
  const now = opts.now ?? Date.now;
  const r: Runner = { scenario, ctx, opts, device: opts.device ?? ipcLink, now, turns: new Turns(), modbusSymbols: null, cnetSymbols: null };
  await runList(r, scenario.steps, "");
  return { success: ctx.success, failed: ctx.failed, skipped: ctx.skipped, aborted: ctx.aborted };
}

function noteAbort(r: Runner): void {
  if (r.opts.signal.aborted) {
    r.ctx.stopped = true;
    r.ctx.aborted = true;
  }
}

function finish(r: Runner, path: string, step: ScenarioStep, status: "success" | "failed" | "skipped" | "aborted", detail: string, startedAt: number) {
  if (status !== "aborted") r.ctx[status]++;
  r.opts.onStep({ path, label: stepLabel(step), status, detail, startedAt, finishedAt: r.now() });
}

async function runList(r: Runner, steps: readonly ScenarioStep[], prefix: string): Promise<void> {
  for (let i = 0; i < steps.length; i++) {
    const path = prefix + i;
    noteAbort(r);
    r.turns.watch();
    if (r.ctx.stopped) skip(r, steps[i], path);
    else await runStep(r, steps[i], path);
    await r.turns.yieldIfDue();
  }
}

function skip(r: Runner, step: ScenarioStep, path: string): void {
  const at = r.now();
  finish(r, path, step, "skipped", "", at);
  if (step.action === "loop") step.steps.forEach((s, i) => skip(r, s, `${path}.${i}`));
}

async function runStep(r: Runner, step: ScenarioStep, path: string): Promise<void> {
  const startedAt = r.now();
  r.opts.onStep({ path, label: stepLabel(step), status: "running", detail: "", startedAt });
  switch (step.action) {
    case "wait": {
      const began = performance.now();
      if (await sleep(step.ms, r.opts.signal))
        return finish(r, path, step, "success", `${countText(step.ms)} ms 대기 완료`, startedAt);
      // Noted here too, so that a run whose last step was the cut wait is still reported aborted.
      noteAbort(r);
      const waited = Math.min(step.ms, Math.round(performance.now() - began));
      return finish(r, path, step, "aborted", `${countText(step.ms)} ms 대기 중 중단 (${countText(waited)} ms 경과)`, startedAt);
    }
    case "log": {
      const text = interpolateVars(step.message, r.ctx.variables);
      r.opts.onLog(text);
      return finish(r, path, step, "success", text, startedAt);
    }
    case "loop": {
      const n = Math.floor(step.count);
      for (let turn = 1; turn <= n; turn++) {
        noteAbort(r);
        if (r.ctx.stopped) break;
        r.opts.onLog(`반복 ${turn}/${countText(n)}`);
        await runList(r, step.steps, `${path}.`);
      }
      return finish(r, path, step, r.ctx.stopped ? "failed" : "success", `${countText(n)}회 반복`, startedAt);
    }
    case "read":
    case "write": {
      let outcome: Outcome;
      try {
        outcome = step.action === "read" ? await readSymbol(r, step.symbol) : await writeSymbol(r, step.symbol, step.value);
        if (outcome.ok && step.action === "read") outcome = expectation(r, step, outcome);
      } catch (e) {
        outcome = { ok: false, detail: errorText(e) };
      }
      finish(r, path, step, outcome.ok ? "success" : "failed", outcome.detail, startedAt);
      if (!outcome.ok && step.onFail === "stop") r.ctx.stopped = true;
      return;
    }
  }
}

/**
 * Ends after `ms` (true), or at once when the signal fires first (false);
 * waits of any length, even endless ones.
 */
function sleep(ms: number, signal: AbortSignal): Promise<boolean> {
  if (!(ms > 0)) return Promise.resolve(true);
  if (signal.aborted) return Promise.resolve(false);
  return new Promise((resolve) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const end = Date.now() + ms;
    const done = (completed: boolean) => {
      clearTimeout(timer);
      signal.removeEventListener("abort", onAbort);
      resolve(completed);
    };
    const onAbort = () => done(false);
    // Timers take at most 2^31-1 ms; longer waits are slept in pieces.
    const arm = () => {
      const left = end - Date.now();
      if (left <= 0) return done(true);
      timer = setTimeout(arm, Math.min(left, 0x7fffffff));
    };
    signal.addEventListener("abort", onAbort, { once: true });
    arm();
  });
}

// Symbols ------------------------------------------------------------------

const isCnet = (r: Runner) => r.scenario.protocol === "ls_cnet";

function notFound(name: string): never {
  throw new StepFailure(`심볼 '${isolateBidi(name)}'을(를) 활성 프리셋에서 찾을 수 없습니다.`);
}

// The first symbol of a name, as a search of the list finds it.
function byName<S extends { name: string }>(list: readonly S[]): Map<string, S> {
  const map = new Map<string, S>();
  for (const sym of list) if (!map.has(sym.name)) map.set(sym.name, sym);
  return map;
}

// Each read and write looks its symbol up: the preset's list is read once per run.
function modbusSymbol(r: Runner, name: string): ModbusSymbol {
  const p = r.opts.preset;
  if (!p || !p.protocol.startsWith("modbus_")) notFound(name);
  r.modbusSymbols ??= byName(modbusSymbolsOf(p));
  return r.modbusSymbols.get(name) ?? notFound(name);
}

function cnetSymbol(r: Runner, name: string): CnetSymbol {
  const p = r.opts.preset;
  if (!p || p.protocol !== "ls_cnet") notFound(name);
  r.cnetSymbols ??= byName(cnetSymbolsOf(p));
  return r.cnetSymbols.get(name) ?? notFound(name);
}

const connectionNumber = (p: Preset, key: string): number | undefined => {
  const v = presetConnection(p)[key];
  return typeof v === "number" ? v : undefined;
};

// The scenario speaks to the device the preset describes: its unit id, its
// notation and its word order, never the page's.
function modbusTarget(r: Runner) {
  const p = r.opts.preset!;
  const unitId = connectionNumber(p, p.protocol === "modbus_tcp" ? "unitId" : "slaveId") ?? 1;
  return { unitId, ...modbusNotation(p) };
}

const stationNo = (r: Runner) => {
  const p = r.opts.preset;
  return p && p.protocol === "ls_cnet" ? (connectionNumber(p, "stationNo") ?? 0) : 0;
};

interface Reading extends Outcome {
  value?: number;
  /** The decimal text of a value that a number may not hold exactly. */
  exact?: string;
}

const nakDetail = (code: string) => `NAK 응답 (코드 ${code})`;

async function readSymbol(r: Runner, name: string): Promise<Reading> {
  if (isCnet(r)) {
    const reading = await cnetSymbols.read(cnetSymbol(r, name), { stationNo: stationNo(r) }, r.scenario.protocol, r.device);
    if (reading.nakCode !== undefined) return { ok: false, detail: nakDetail(reading.nakCode) };
    const exact = reading.exact?.[0] ?? "0";
    return { ok: true, value: reading.values[0] ?? 0, exact, detail: `${isolateBidi(name)} = ${exact}` };
  }
  const sym = modbusSymbol(r, name);
  const reading = await modbusSymbols.read(sym, modbusTarget(r), r.scenario.protocol, r.device);
  const value = reading.nakCode === undefined ? (reading.values[0] ?? 0) : 0;
  return { ok: true, value, detail: `${isolateBidi(name)} = ${formatReadValue(value)}${sym.unit ? ` ${isolateBidi(sym.unit)}` : ""}` };
}

function expectation(r: Runner, step: Extract<ScenarioStep, { action: "read" }>, read: Reading): Outcome {
  const value = read.value ?? 0;
  if (step.storeAs !== undefined) r.ctx.variables.set(step.storeAs, value);
  if (step.expect === undefined) return read;
  const mismatch = checkExpect(step.expect, value, read.exact);
  return mismatch === null ? read : { ok: false, detail: mismatch };
}

async function writeSymbol(r: Runner, name: string, raw: number | string): Promise<Outcome> {
  const value = resolveWriteValue(raw, r.ctx.variables);
  const outcome = isCnet(r)
    ? await cnetSymbols.write(cnetSymbol(r, name), value, { stationNo: stationNo(r) }, r.scenario.protocol, r.device)
    : await modbusSymbols.write(modbusSymbol(r, name), value, modbusTarget(r), r.scenario.protocol, r.device);
  if (outcome.nakCode) return { ok: false, detail: nakDetail(outcome.nakCode) };
  return { ok: true, detail: `${isolateBidi(name)} ← ${value}` };
}
