// A scenario as the operator writes it (one YAML document), checked up front so
// that a run never meets a malformed step halfway through.
import { parseDocument } from "yaml";

export type ScenarioProtocol = "modbus_rtu" | "modbus_tcp" | "ls_cnet";
export const SCENARIO_PROTOCOLS: readonly ScenarioProtocol[] = ["modbus_rtu", "modbus_tcp", "ls_cnet"];

export type OnFail = "stop" | "continue";

export interface ReadStep {
  action: "read";
  symbol: string;
  expect?: number | string;
  storeAs?: string;
  onFail: OnFail;
}
export interface WriteStep {
  action: "write";
  symbol: string;
  value: number | string;
  onFail: OnFail;
}
export interface WaitStep {
  action: "wait";
  ms: number;
}
export interface LoopStep {
  action: "loop";
  count: number;
  steps: ScenarioStep[];
}
export interface LogStep {
  action: "log";
  message: string;
}
export type ScenarioStep = ReadStep | WriteStep | WaitStep | LoopStep | LogStep;
export type StepAction = ScenarioStep["action"];

export interface Scenario {
  name: string;
  protocol: ScenarioProtocol;
  description?: string;
  preset?: string;
  steps: ScenarioStep[];
}

export interface PlanRow {
  path: string;
  depth: number;
  step: ScenarioStep;
  label: string;
}

export type ParseResult = { ok: true; scenario: Scenario } | { ok: false; error: string };

/**
 * Above this size a text is refused before the reader sees it: validation runs
 * on every keystroke, and a text this large (some 7,000 steps) is no
 * hand-written scenario.
 */
export const MAX_SCENARIO_CHARS = 256 * 1024;

/**
 * Bracket nesting beyond this is refused up front: the reader descends once
 * per level, and thousands of levels take it seconds to give up.
 */
export const MAX_FLOW_DEPTH = 100;

function flowDepth(text: string): number {
  let depth = 0;
  let max = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x5b || c === 0x7b) max = Math.max(max, ++depth);
    else if ((c === 0x5d || c === 0x7d) && depth > 0) depth--;
  }
  return max;
}

const SYNTAX = "YAML 구문 오류: ";
const ACTIONS: readonly StepAction[] = ["read", "write", "wait", "loop", "log"];

class StepError extends Error {}

const isMapping = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === "number" && !Number.isNaN(v);
const isNumberOrText = (v: unknown): v is number | string => typeof v === "string" || isNumber(v);
const onFailOf = (v: unknown): OnFail => (v === "continue" ? "continue" : "stop");

function fail(location: string, text: string): never {
  throw new StepError(`${location}: ${text}`);
}

function readSteps(list: unknown[], prefix: string): ScenarioStep[] {
  return list.map((raw, i) => readStep(raw, `${prefix}steps[${i}]`));
}

function readStep(raw: unknown, at: string): ScenarioStep {
  if (!isMapping(raw)) fail(at, "각 단계는 객체여야 합니다.");
  const action = raw.action;
  if (typeof action !== "string" || !ACTIONS.includes(action as StepAction))
    fail(at, "action은 read | write | wait | loop | log 중 하나여야 합니다.");
  switch (action as StepAction) {
    case "read": {
      if (typeof raw.symbol !== "string") fail(at, "read에는 'symbol'이 필요합니다.");
      if (raw.expect !== undefined && !isNumberOrText(raw.expect)) fail(at, "'expect'는 숫자 또는 문자열이어야 합니다.");
      const step: ReadStep = { action: "read", symbol: raw.symbol, onFail: onFailOf(raw.onFail) };
      if (raw.expect !== undefined) step.expect = raw.expect as number | string;
      if (typeof raw.storeAs === "string") step.storeAs = raw.storeAs;
      return step;
    }
    case "write":
      if (typeof raw.symbol !== "string") fail(at, "write에는 'symbol'이 필요합니다.");
      if (!isNumberOrText(raw.value)) fail(at, "write에는 'value'(숫자/문자열)가 필요합니다.");
      return { action: "write", symbol: raw.symbol, value: raw.value, onFail: onFailOf(raw.onFail) };
    case "wait":
      if (!isNumber(raw.ms) || raw.ms < 0) fail(at, "wait에는 'ms'(0 이상 숫자)가 필요합니다.");
      return { action: "wait", ms: raw.ms };
    case "loop":
      if (!isNumber(raw.count) || raw.count < 1) fail(at, "loop에는 'count'(1 이상)가 필요합니다.");
      if (!Array.isArray(raw.steps)) fail(at, "loop에는 'steps' 배열이 필요합니다.");
      return { action: "loop", count: raw.count, steps: readSteps(raw.steps, `${at}.`) };
    case "log":
      if (raw.message !== undefined && typeof raw.message !== "string") fail(at, "'message'는 문자열이어야 합니다.");
      return { action: "log", message: (raw.message as string | undefined) ?? "" };
  }
}

/** The scenario, or the first thing wrong with the text, in the operator's words. */
export function parseScenario(text: string): ParseResult {
  if (text.length > MAX_SCENARIO_CHARS)
    return { ok: false, error: `${SYNTAX}시나리오가 너무 큽니다 (최대 ${MAX_SCENARIO_CHARS / 1024} KiB)` };
  if (flowDepth(text) > MAX_FLOW_DEPTH)
    return { ok: false, error: `${SYNTAX}괄호 중첩이 너무 깊습니다 (최대 ${MAX_FLOW_DEPTH}단계)` };
  let data: unknown;
  try {
    const doc = parseDocument(text, { version: "1.2", prettyErrors: false });
    if (doc.errors.length > 0) return { ok: false, error: SYNTAX + doc.errors[0].message };
    data = doc.toJS({ maxAliasCount: 100 });
  } catch (e) {
    // A nesting deep enough to exhaust the stack, or an alias bomb.
    return { ok: false, error: SYNTAX + readerMessage(e) };
  }
  if (!isMapping(data)) return { ok: false, error: "시나리오 최상위는 객체 형식이어야 합니다." };
  if (typeof data.name !== "string" || data.name.trim() === "")
    return { ok: false, error: "'name'(시나리오 이름)이 필요합니다." };
  if (typeof data.protocol !== "string" || !SCENARIO_PROTOCOLS.includes(data.protocol as ScenarioProtocol))
    return { ok: false, error: "'protocol'은 modbus_rtu | modbus_tcp | ls_cnet 중 하나여야 합니다." };
  if (!Array.isArray(data.steps)) return { ok: false, error: "'steps' 배열이 필요합니다." };
  let steps: ScenarioStep[];
  try {
    steps = readSteps(data.steps, "");
  } catch (e) {
    if (e instanceof StepError) return { ok: false, error: e.message };
    return { ok: false, error: SYNTAX + readerMessage(e) };
  }
  const scenario: Scenario = { name: data.name.trim(), protocol: data.protocol as ScenarioProtocol, steps };
  if (typeof data.description === "string") scenario.description = data.description;
  if (typeof data.preset === "string") scenario.preset = data.preset;
  return { ok: true, scenario };
}

function readerMessage(e: unknown): string {
  if (e instanceof Error && e.name === "RangeError") return "중첩이 너무 깊습니다";
  return e instanceof Error ? e.message : String(e);
}

/** An endless count or wait shows as ∞ rather than the engine's "Infinity". */
export function countText(n: number): string {
  return n === Infinity ? "∞" : String(n);
}

export function stepLabel(step: ScenarioStep): string {
  switch (step.action) {
    case "read":
      return `읽기 · ${step.symbol}${step.expect !== undefined ? ` (기대 ${step.expect})` : ""}`;
    case "write":
      return `쓰기 · ${step.symbol} = ${step.value}`;
    case "wait":
      return `대기 · ${countText(step.ms)} ms`;
    case "loop":
      return `반복 · ${countText(step.count)}회`;
    case "log":
      return `로그 · ${step.message}`;
  }
}

/** Every step once, in document order, each loop directly followed by its own rows. */
export function planScenario(scenario: Scenario): PlanRow[] {
  const rows: PlanRow[] = [];
  // An explicit stack: a scenario nested thousands of loops deep plans without recursion.
  const stack: { steps: ScenarioStep[]; index: number; prefix: string; depth: number }[] = [
    { steps: scenario.steps, index: 0, prefix: "", depth: 0 },
  ];
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    if (top.index >= top.steps.length) {
      stack.pop();
      continue;
    }
    const step = top.steps[top.index];
    const path = `${top.prefix}${top.index}`;
    top.index++;
    rows.push({ path, depth: top.depth, step, label: stepLabel(step) });
    if (step.action === "loop") stack.push({ steps: step.steps, index: 0, prefix: `${path}.`, depth: top.depth + 1 });
  }
  return rows;
}
