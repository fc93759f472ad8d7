import {
  Download,
  FolderOpen,
  ListChecks,
  MessageSquareText,
  Play,
  Repeat,
  Sparkles,
  Square,
  Timer,
  TriangleAlert,
  Upload,
  type LucideIcon,
} from "lucide-react";
import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { errorText } from "../../ipc";
import { Badge, Button, EmptyState, Panel, Spinner } from "../../kit";
import { formatClock } from "../../kit/text";
import { ROW_HEIGHT, visibleRows } from "../../log/virtualWindow";
import { useScrollViewport } from "../../log/useScrollViewport";
import { EXAMPLE_SCENARIO } from "../../scenario/example";
import { RunBoard } from "../../scenario/runBoard";
import type { RunLogLine } from "../../scenario/runLog";
import { runScenario, type RunResult, type StepReport, type StepStatus } from "../../scenario/runner";
import { parseScenario, planScenario, type PlanRow, type Scenario, type StepAction } from "../../scenario/scenario";
import { getActivePreset, openScenarioFile, ProtocolLabels, useActivePreset } from "./presetAccess";

const ICONS: Record<StepAction, LucideIcon> = {
  read: Download,
  write: Upload,
  wait: Timer,
  loop: Repeat,
  log: MessageSquareText,
};

// A spinner turned by a style animation has the whole page redrawn on every
// frame while it turns (drawn on the CPU that is most of a fast run's time,
// even with the row scrolled out of sight). The running rows' spinners are
// turned by one timer instead, an eighth of a turn at a time: the same look,
// eight small repaints a second.
const SPIN_STEP_MS = 125;
const spinners = new Set<HTMLElement>();
let spinTimer: ReturnType<typeof setInterval> | null = null;
let spinStep = 0;

const spinTransform = () => `rotate(${spinStep * 45}deg)`;

function turnSpinners(): void {
  spinStep = (spinStep + 1) % 8;
  const transform = spinTransform();
  for (const el of spinners) el.style.transform = transform;
}

function SteppedSpinner() {
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.transform = spinTransform();
    spinners.add(el);
    spinTimer ??= setInterval(turnSpinners, SPIN_STEP_MS);
    return () => {
      spinners.delete(el);
      if (spinners.size === 0 && spinTimer) {
        clearInterval(spinTimer);
        spinTimer = null;
      }
    };
  }, []);
  return (
    <span ref={ref} className="inline-flex shrink-0">
      <Spinner size={10} className="animate-none" />
    </span>
  );
}

// Reports are handed to React at most this often: each repaint of the page
// holds up the answers the run is waiting for, and ten a second is as
// fast as anyone reads a plan.
const FLUSH_EVERY_MS = 100;
// Drawn on the CPU a batch of plan rows and log lines can take tens of ms to
// repaint, and the run's next answer waits behind it; the pause after a batch
// grows with what the last one cost, so that repainting takes at most about a
// sixth of the run's time, and never stays longer than this.
const FLUSH_COST_FACTOR = 5;
const FLUSH_AT_MOST_EVERY_MS = 600;

/** The pause before the next batch, after one whose frame took `costMs` to draw. */
export function flushPause(costMs: number): number {
  return Math.min(FLUSH_AT_MOST_EVERY_MS, Math.max(FLUSH_EVERY_MS, costMs * FLUSH_COST_FACTOR));
}

const MARKS: Partial<Record<StepStatus, string>> = { success: "✓", failed: "✗", skipped: "—", aborted: "■" };

const STATUS_BADGES: Record<Exclude<StepStatus, "running">, { tone: "neutral" | "success" | "danger" | "warning"; text: string }> = {
  pending: { tone: "neutral", text: "대기" },
  success: { tone: "success", text: "성공" },
  failed: { tone: "danger", text: "실패" },
  skipped: { tone: "neutral", text: "건너뜀" },
  aborted: { tone: "warning", text: "중단됨" },
};

function StatusPill({ status }: { status: StepStatus }) {
  if (status === "running")
    return (
      <span className="inline-flex h-5 items-center gap-1 rounded-md bg-primary-soft px-1.5 text-[11px] font-medium whitespace-nowrap text-primary">
        <SteppedSpinner /> 실행중
      </span>
    );
  const b = STATUS_BADGES[status];
  return <Badge tone={b.tone}>{b.text}</Badge>;
}

const PlanRowView = memo(function PlanRowView({ row, board }: { row: PlanRow; board: RunBoard }) {
  const report = useSyncExternalStore(
    useCallback((wake: () => void) => board.subscribeRow(row.path, wake), [board, row.path]),
    () => board.report(row.path),
  );
  const Icon = ICONS[row.step.action];
  const status = report?.status ?? "pending";
  return (
    <div
      className="flex h-9 shrink-0 items-center gap-2 border-b border-border-default pr-3 text-[12.5px] last:border-b-0"
      style={{ paddingLeft: 12 + row.depth * 18 }}
      data-testid="plan-row"
      data-path={row.path}
      data-status={status}
    >
      <Icon size={14} className="shrink-0 text-fg-faint" />
      <span className="w-10 shrink-0 font-mono text-[10px] text-fg-faint">{row.path}</span>
      <span className="min-w-0 shrink truncate text-fg">{row.label}</span>
      <span className="hidden min-w-0 flex-1 truncate text-right text-[11.5px] text-fg-secondary lg:block" data-role="detail" data-selectable>
        {report && status !== "running" ? report.detail : ""}
      </span>
      <span className="ml-auto shrink-0 lg:ml-0">
        <StatusPill status={status} />
      </span>
    </div>
  );
});

function ScenarioStatus({ text, parsed, rows }: { text: string; parsed: ReturnType<typeof parseScenario>; rows: number }) {
  let body;
  if (text.trim() === "") body = <span className="text-fg-faint">시나리오를 입력하세요.</span>;
  else if (parsed.ok) body = <span className="text-success">✓ 유효한 시나리오 · {rows}개 단계</span>;
  else
    body = (
      <span className="flex items-start gap-1.5 text-danger">
        <TriangleAlert size={13} className="mt-[3px] shrink-0" />
        <span className="min-w-0 break-words">{parsed.error}</span>
      </span>
    );
  return (
    <div className="shrink-0 text-[12px]" data-testid="scenario-status" data-selectable>
      {body}
    </div>
  );
}

function PresetLine({ scenario, rows }: { scenario: Scenario; rows: PlanRow[] }) {
  const active = useActivePreset(scenario.protocol);
  const label = ProtocolLabels[scenario.protocol];
  const needsSymbols = rows.some((r) => r.step.action === "read" || r.step.action === "write");
  if (needsSymbols && !active)
    return (
      <div className="flex shrink-0 items-start gap-1.5 border-b border-border-default bg-warning-soft px-4 py-2 text-[12px] text-warning" data-testid="preset-warning">
        <TriangleAlert size={13} className="mt-[3px] shrink-0" />
        <span>{label} 활성 프리셋이 없어 심볼을 해석할 수 없습니다. 설정 전에 해당 페이지에서 프리셋을 활성화하세요.</span>
      </div>
    );
  return (
    <div className="flex shrink-0 items-center border-b border-border-default px-4 py-2">
      <Badge data-testid="preset-badge">
        {label} · 프리셋: {active ? active.preset.presetName : "없음 (심볼 불필요)"}
      </Badge>
    </div>
  );
}

function ResultBadges({ result }: { result: RunResult }) {
  return (
    <div className="flex items-center gap-1" data-testid="run-result">
      <Badge tone="success">성공 {result.success}</Badge>
      {result.failed > 0 && <Badge tone="danger">실패 {result.failed}</Badge>}
      {result.skipped > 0 && <Badge>건너뜀 {result.skipped}</Badge>}
      {result.aborted && <Badge tone="warning">중단됨</Badge>}
    </div>
  );
}

const LogLineView = memo(function LogLineView({ line, index }: { line: RunLogLine; index: number }) {
  return (
    <div
      className="absolute inset-x-0 top-0 truncate px-3 font-mono text-[11.5px] leading-[22px] whitespace-pre text-fg"
      style={{ transform: `translateY(${index * ROW_HEIGHT}px)`, height: ROW_HEIGHT }}
      data-testid="run-log-line"
    >
      <span className="text-fg-faint">{formatClock(line.time)}</span> {line.text}
    </div>
  );
});

function RunLogView({ board, result }: { board: RunBoard; result: RunResult | null }) {
  const log = useSyncExternalStore(
    useCallback((wake: () => void) => board.subscribeLog(wake), [board]),
    () => board.log,
  );
  const { scroller, top, setTop, height } = useScrollViewport();
  const stick = useRef(true);

  // Follow the newest line unless the operator has scrolled up to read.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || !stick.current) return;
    el.scrollTop = el.scrollHeight;
    setTop(el.scrollTop);
  }, [log]);

  const count = log.lines.length;
  const { first, end } = visibleRows(top, height, count);
  const rows = [];
  for (let i = first; i < end; i++) rows.push(<LogLineView key={log.lines[i].id} line={log.lines[i]} index={i} />);

  return (
    <div className="flex h-[176px] shrink-0 flex-col border-t border-border-default">
      <div className="flex h-9 shrink-0 items-center gap-2 px-4">
        <span className="section-label">실행 로그</span>
        {log.dropped > 0 && (
          <span className="text-[11px] text-fg-faint" data-testid="run-log-dropped">
            앞선 {log.dropped.toLocaleString()}줄 생략
          </span>
        )}
        <div className="flex-1" />
        {result && <ResultBadges result={result} />}
      </div>
      <div
        ref={scroller}
        // Contained: lines arrive all through a run.
        className="relative min-h-0 flex-1 overflow-auto [contain:strict]"
        data-selectable
        data-testid="run-log"
        onScroll={(e) => {
          const el = e.currentTarget;
          stick.current = el.scrollTop + el.clientHeight >= el.scrollHeight - ROW_HEIGHT;
          setTop(el.scrollTop);
        }}
      >
        {count === 0 ? (
          <div className="flex h-full items-center justify-center text-[12px] text-fg-faint">실행하면 로그가 여기에 표시됩니다.</div>
        ) : (
          <div className="relative" style={{ height: count * ROW_HEIGHT }}>
            {rows}
          </div>
        )}
      </div>
    </div>
  );
}

/**
 * Step reports and log lines arrive far faster than the screen repaints (a
 * thousand reads on loopback take about a second); they are gathered and
 * handed to React in one go, on an animation frame at most every
 * FLUSH_EVERY_MS.
 */
function useFrameBatch(apply: (reports: Map<string, StepReport>, lines: RunLogLine[]) => void) {
  const pending = useRef({ reports: new Map<string, StepReport>(), lines: [] as RunLogLine[], frame: 0 });
  const applyRef = useRef(apply);
  applyRef.current = apply;
  const last = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const flush = useCallback(() => {
    const p = pending.current;
    if (p.frame) cancelAnimationFrame(p.frame);
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    p.frame = 0;
    if (p.reports.size === 0 && p.lines.length === 0) return;
    const reports = p.reports;
    const lines = p.lines;
    p.reports = new Map();
    p.lines = [];
    applyRef.current(reports, lines);
  }, []);

  // What the last batch cost to draw: from handing it over to the frame after it.
  const pause = useRef(FLUSH_EVERY_MS);
  const schedule = useCallback(() => {
    const p = pending.current;
    if (p.frame || timer.current) return;
    const wait = last.current + pause.current - performance.now();
    const onFrame = () => {
      const at = performance.now();
      last.current = at;
      flush();
      requestAnimationFrame(() => (pause.current = flushPause(performance.now() - at)));
    };
    if (wait <= 0) p.frame = requestAnimationFrame(onFrame);
    else
      timer.current = setTimeout(() => {
        timer.current = null;
        p.frame = requestAnimationFrame(onFrame);
      }, wait);
  }, [flush]);

  const nextId = useRef(0);
  const addLine = useCallback(
    (text: string) => {
      pending.current.lines.push({ id: nextId.current++, time: Date.now(), text });
      schedule();
    },
    [schedule],
  );
  const addReport = useCallback(
    (report: StepReport) => {
      pending.current.reports.set(report.path, report);
      schedule();
    },
    [schedule],
  );
  const reset = useCallback(() => {
    const p = pending.current;
    if (p.frame) cancelAnimationFrame(p.frame);
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    p.frame = 0;
    p.reports = new Map();
    p.lines = [];
  }, []);
  useEffect(() => reset, [reset]);
  return { addLine, addReport, flush, reset };
}

export function ScriptRunnerPage() {
  const [text, setText] = useState("");
  // A large text validates behind the typing instead of blocking it.
  const checkedText = useDeferredValue(text);
  const parsed = useMemo(() => parseScenario(checkedText), [checkedText]);
  const rows = useMemo(() => (parsed.ok ? planScenario(parsed.scenario) : []), [parsed]);

  const [board] = useState(() => new RunBoard());
  const [result, setResult] = useState<RunResult | null>(null);
  const [running, setRunning] = useState(false);
  const controller = useRef<AbortController | null>(null);
  const mounted = useRef(true);

  const batch = useFrameBatch((more, lines) => board.apply(more, lines));

  // Reports belong to a run of one plan: once the scenario reads differently,
  // its rows wait for a run of their own instead of showing another plan's
  // outcomes under the same paths. The run log stays as the record of that run.
  const planKey = useMemo(() => (parsed.ok ? JSON.stringify(parsed.scenario) : null), [parsed]);
  const ranPlan = useRef<string | null>(null);
  // Before the paint, so that no frame shows the stale outcomes.
  useLayoutEffect(() => {
    if (planKey === ranPlan.current) return;
    ranPlan.current = null;
    board.clearReports();
  }, [planKey, board]);

  // Leaving the page ends a run in progress; nothing of the page is kept.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      controller.current?.abort();
    };
  }, []);

  const run = async () => {
    if (!parsed.ok || controller.current) return;
    const scenario = parsed.scenario;
    const abort = new AbortController();
    controller.current = abort;
    ranPlan.current = planKey;
    batch.reset();
    board.clear();
    setResult(null);
    setRunning(true);
    const started = performance.now();
    batch.addLine(`▶ '${scenario.name}' 실행 시작`);
    try {
      const res = await runScenario(scenario, {
        preset: getActivePreset(scenario.protocol)?.preset ?? null,
        signal: abort.signal,
        onStep: (report) => {
          batch.addReport(report);
          const mark = MARKS[report.status];
          if (mark) batch.addLine(`${mark} ${report.label}${report.detail ? ` — ${report.detail}` : ""}`);
        },
        onLog: (line) => batch.addLine(`· ${line}`),
      });
      if (mounted.current) setResult(res);
      batch.addLine(
        `■ 완료 (${Math.round(performance.now() - started)} ms) — 성공 ${res.success} · 실패 ${res.failed} · 건너뜀 ${res.skipped}${res.aborted ? " · 중단됨" : ""}`,
      );
    } catch (e) {
      batch.addLine(`오류: ${errorText(e)}`);
    } finally {
      controller.current = null;
      if (mounted.current) {
        batch.flush();
        setRunning(false);
      }
    }
  };

  const open = async () => {
    try {
      const file = await openScenarioFile();
      if (file) setText(file.content);
    } catch (e) {
      batch.addLine(`열기 실패: ${errorText(e)}`);
    }
  };

  const canRun = parsed.ok && checkedText === text;

  return (
    <div className="flex h-full min-h-0 gap-4" data-testid="page-script">
      <Panel
        title="시나리오 (YAML)"
        className="w-1/2 shrink-0"
        bodyClassName="flex flex-col gap-2"
        actions={
          <>
            {/* The text is the running plan's: it changes only between runs. */}
            <Button variant="ghost" size="sm" disabled={running} onClick={() => setText(EXAMPLE_SCENARIO)} data-testid="load-example">
              <Sparkles size={13} /> 예제 불러오기
            </Button>
            <Button variant="subtle" size="sm" disabled={running} onClick={() => void open()} data-testid="open-scenario">
              <FolderOpen size={13} /> 열기
            </Button>
          </>
        }
      >
        <textarea
          className="min-h-0 w-full flex-1 resize-none rounded-md border border-border-default bg-surface-2 p-3 font-mono text-[12px] leading-[1.55] text-fg outline-none focus:border-primary"
          spellCheck={false}
          value={text}
          readOnly={running}
          onChange={(e) => setText(e.target.value)}
          placeholder="여기에 YAML 시나리오를 작성하거나 [예제 불러오기]를 누르세요…"
          data-testid="scenario-text"
          aria-label="시나리오 (YAML)"
        />
        <ScenarioStatus text={checkedText} parsed={parsed} rows={rows.length} />
      </Panel>
      <Panel
        title="실행 계획"
        className="min-w-0 flex-1"
        bodyClassName="flex flex-col p-0"
        actions={
          running ? (
            <Button variant="danger" size="sm" onClick={() => controller.current?.abort()} data-testid="abort-scenario">
              <Square size={12} /> 중단
            </Button>
          ) : (
            <Button variant="primary" size="sm" disabled={!canRun} onClick={() => void run()} data-testid="run-scenario">
              <Play size={13} /> 실행
            </Button>
          )
        }
      >
        {parsed.ok && <PresetLine scenario={parsed.scenario} rows={rows} />}
        <div className="min-h-0 flex-1 overflow-auto" data-testid="plan">
          {rows.length === 0 ? (
            <EmptyState
              icon={<ListChecks size={24} />}
              title="실행할 단계가 없습니다"
              hint="왼쪽에 유효한 YAML 시나리오를 작성하면 단계가 여기에 표시됩니다."
            />
          ) : (
            rows.map((row) => <PlanRowView key={row.path} row={row} board={board} />)
          )}
        </div>
        <RunLogView board={board} result={result} />
      </Panel>
    </div>
  );
}

export default ScriptRunnerPage;
