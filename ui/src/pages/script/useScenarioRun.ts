import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../ipc";
import { usePainter } from "../../kit/painter";
import { RunBoard } from "../../scenario/runBoard";
import { createRunBatch } from "../../scenario/runBatch";
import { runScenario, type RunResult, type StepStatus } from "../../scenario/runner";
import { checkOnPage, createScenarioChecker, type Checked, type ScenarioChecker } from "../../scenario/checker";
import { planScenario } from "../../scenario/scenario";
import { getActivePreset, openScenarioFile } from "./presetAccess";

const MARKS: Partial<Record<StepStatus, string>> = { success: "✓", failed: "✗", skipped: "—", aborted: "■" };

/** The Script Runner's state and flows: the text and its plan, the run and its board, the open dialog. */
export function useScenarioRun() {
  const [text, setText] = useState("");
  // The text is read off the page's thread; its verdict arrives when it is ready.
  const [checked, setChecked] = useState<Checked>(() => checkOnPage(""));
  const checker = useRef<ScenarioChecker | null>(null);
  useEffect(() => {
    const c = createScenarioChecker(setChecked);
    checker.current = c;
    return () => {
      c.dispose();
      checker.current = null;
    };
  }, []);
  useEffect(() => checker.current?.check(text), [text]);
  const checkedText = checked.text;
  const parsed = checked.result;
  const rows = useMemo(() => (parsed.ok ? planScenario(parsed.scenario) : []), [parsed]);

  const painter = usePainter();
  const [board] = useState(() => new RunBoard());
  const [batch] = useState(() => createRunBatch(board, painter));
  const [result, setResult] = useState<RunResult | null>(null);
  const [running, setRunning] = useState(false);
  const controller = useRef<AbortController | null>(null);
  const mounted = useRef(true);

  // Reports belong to a run of one plan: once the scenario reads differently,
  // its rows wait for a run of their own instead of showing another plan's
  // outcomes under the same paths. The run log stays as the record of that run.
  const planKey = checked.planKey;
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
      batch.reset();
    };
  }, [batch]);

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

  return {
    text,
    setText,
    checkedText,
    checkedBy: checked.by,
    parsed,
    rows,
    board,
    result,
    running,
    canRun: parsed.ok && checkedText === text,
    run,
    open,
    abort: () => controller.current?.abort(),
  };
}
