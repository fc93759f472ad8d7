// A scenario as the operator writes it (one YAML document), checked up front so
// that a run never meets a malformed step halfway through.
import { isAlias, isCollection, isPair, parseDocument, visit, type Document } from "yaml";
import { isolateBidi } from "../kit/text";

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
 * Above this size (in UTF-8 bytes, as the file holds it) a text is refused
 * before the reader sees it: some 10,000 steps, far beyond a hand-written
 * scenario, and each edit reads the whole text again.
 */
export const MAX_SCENARIO_BYTES = 256 * 1024;

/**
 * Bracket nesting beyond this is refused up front: the reader descends once
 * per level, and thousands of levels take it seconds to give up.
 */
export const MAX_FLOW_DEPTH = 100;

/**
 * The most nodes a document may stand for once every alias is replaced by
 * what it names. Aliases themselves are fine (a step list reused by name),
 * but a few lines of nested aliases can stand for a billion nodes, and the
 * steps are read and planned as expanded. No text within the size bound comes
 * near this without aliases.
 */
export const MAX_EXPANDED_NODES = 500_000;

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

/** The text's length in UTF-8 bytes, counted without encoding it. */
export function utf8Length(text: string): number {
  let n = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n += 2; // four bytes for two units
        i++;
        continue;
      }
    }
    if (c >= 0x800) n += 2;
    else if (c >= 0x80) n += 1;
  }
  return n;
}

const grouped = (n: number) => n.toLocaleString("en-US");

/** Why a text is refused before it is read, or null: its size and its bracket nesting. */
export function precheckScenario(text: string): string | null {
  const bytes = utf8Length(text);
  if (bytes > MAX_SCENARIO_BYTES)
    return `시나리오가 너무 큽니다: ${grouped(bytes)}바이트 (최대 ${grouped(MAX_SCENARIO_BYTES)}바이트 = ${MAX_SCENARIO_BYTES / 1024} KiB)`;
  if (flowDepth(text) > MAX_FLOW_DEPTH) return `${SYNTAX}괄호 중첩이 너무 깊습니다 (최대 ${MAX_FLOW_DEPTH}단계)`;
  return null;
}

/**
 * The number of nodes the document stands for with its aliases expanded,
 * stopping once it passes `most` (Infinity for an alias inside what it names).
 * Each node is counted once and remembered, so the walk costs the document's
 * own size however often its anchors are named.
 */
function expandedSize(doc: Document, most: number): number {
  // Each alias names the last node of its anchor before it, in document
  // order: found in one walk (the reader's own lookup walks the whole
  // document once per alias).
  const targets = new Map<unknown, unknown>();
  const anchored = new Map<string, unknown>();
  visit(doc, {
    Node(_, node) {
      if (isAlias(node)) targets.set(node, anchored.get(node.source));
      else if (node.anchor) anchored.set(node.anchor, node);
    },
  });
  const sizes = new Map<unknown, number>();
  const open = new Set<unknown>();
  const size = (node: unknown): number => {
    if (node === null || node === undefined) return 1;
    if (isAlias(node)) {
      const target = targets.get(node);
      if (target === undefined) return 1;
      if (open.has(target)) return Infinity;
      return size(target);
    }
    if (isPair(node)) return size(node.key) + size(node.value);
    if (!isCollection(node)) return 1;
    const known = sizes.get(node);
    if (known !== undefined) return known;
    open.add(node);
    let total = 1;
    for (const item of node.items) {
      total += size(item);
      if (total > most) break;
    }
    open.delete(node);
    sizes.set(node, total);
    return total;
  };
  return size(doc.contents);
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
  const refused = precheckScenario(text);
  if (refused !== null) return { ok: false, error: refused };
  let data: unknown;
  try {
    const doc = parseDocument(text, { version: "1.2", prettyErrors: false });
    if (doc.errors.length > 0) return { ok: false, error: SYNTAX + doc.errors[0].message };
    if (expandedSize(doc, MAX_EXPANDED_NODES) > MAX_EXPANDED_NODES)
      return { ok: false, error: `YAML 별칭을 펼친 크기가 너무 큽니다 (최대 ${MAX_EXPANDED_NODES.toLocaleString("en-US")}개 노드)` };
    // The expanded size is bounded above; the reader's own count of alias uses would refuse ordinary reuse.
    data = doc.toJS({ maxAliasCount: -1 });
  } catch (e) {
    // A nesting deep enough to exhaust the stack.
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
      return `읽기 · ${isolateBidi(step.symbol)}${step.expect !== undefined ? ` (기대 ${step.expect})` : ""}`;
    case "write":
      return `쓰기 · ${isolateBidi(step.symbol)} = ${typeof step.value === "string" ? isolateBidi(step.value) : step.value}`;
    case "wait":
      return `대기 · ${countText(step.ms)} ms`;
    case "loop":
      return `반복 · ${countText(step.count)}회`;
    case "log":
      return `로그 · ${isolateBidi(step.message)}`;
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
