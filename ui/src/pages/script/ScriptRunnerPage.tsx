import { FolderOpen, Play, Sparkles, Square } from "lucide-react";
import { Button, Panel } from "../../kit";
import { EXAMPLE_SCENARIO } from "../../scenario/example";
import { PlanView } from "./PlanView";
import { RunLogView } from "./RunLogView";
import { PresetLine, ScenarioStatus } from "./ScenarioParts";
import { useScenarioRun } from "./useScenarioRun";

export function ScriptRunnerPage() {
  const { text, setText, checkedText, checkedBy, parsed, rows, board, result, running, canRun, run, open, abort } = useScenarioRun();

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
        <ScenarioStatus text={checkedText} parsed={parsed} rows={rows.length} by={checkedBy} />
      </Panel>
      <Panel
        title="실행 계획"
        className="min-w-0 flex-1"
        bodyClassName="flex flex-col p-0"
        actions={
          running ? (
            <Button variant="danger" size="sm" onClick={abort} data-testid="abort-scenario">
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
        <PlanView rows={rows} board={board} />
        <RunLogView board={board} result={result} />
      </Panel>
    </div>
  );
}

export default ScriptRunnerPage;
