import { appendRunLog, EMPTY_RUN_LOG, type RunLog, type RunLogLine } from "./runLog";
import type { StepReport } from "./runner";

type Listener = () => void;

/**
 * What a run shows while it goes: the latest report of each step and the run
 * log, kept outside React state. A batch of reports wakes only the rows whose
 * step it names and the log, so the page around them (the editor, a plan of
 * a thousand rows) is not drawn again while the run waits for its answers.
 */
export class RunBoard {
  private reports = new Map<string, StepReport>();
  private readonly rowListeners = new Map<string, Set<Listener>>();
  private readonly logListeners = new Set<Listener>();
  private currentLog: RunLog = EMPTY_RUN_LOG;

  report(path: string): StepReport | undefined {
    return this.reports.get(path);
  }

  get log(): RunLog {
    return this.currentLog;
  }

  subscribeRow(path: string, listener: Listener): () => void {
    let set = this.rowListeners.get(path);
    if (!set) this.rowListeners.set(path, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0) this.rowListeners.delete(path);
    };
  }

  subscribeLog(listener: Listener): () => void {
    this.logListeners.add(listener);
    return () => this.logListeners.delete(listener);
  }

  apply(reports: ReadonlyMap<string, StepReport>, lines: readonly RunLogLine[]): void {
    for (const [path, report] of reports) {
      this.reports.set(path, report);
      this.notifyRow(path);
    }
    if (lines.length > 0) {
      this.currentLog = appendRunLog(this.currentLog, lines);
      for (const listener of this.logListeners) listener();
    }
  }

  /** Every row back to no report; the log stays. */
  clearReports(): void {
    const old = this.reports;
    if (old.size === 0) return;
    this.reports = new Map();
    for (const path of old.keys()) this.notifyRow(path);
  }

  /** Back to no reports and an empty log (a new run). */
  clear(): void {
    this.clearReports();
    if (this.currentLog !== EMPTY_RUN_LOG) {
      this.currentLog = EMPTY_RUN_LOG;
      for (const listener of this.logListeners) listener();
    }
  }

  private notifyRow(path: string): void {
    const set = this.rowListeners.get(path);
    if (set) for (const listener of set) listener();
  }
}
