// The run log keeps only its newest lines: an endless loop runs until aborted
// and must not grow the page without bound.
export const RUN_LOG_CAP = 5000;

export interface RunLogLine {
  id: number;
  time: number;
  text: string;
}

export interface RunLog {
  lines: RunLogLine[];
  /** Lines pushed out at the front since the run began. */
  dropped: number;
}

export const EMPTY_RUN_LOG: RunLog = { lines: [], dropped: 0 };

export function appendRunLog(log: RunLog, more: readonly RunLogLine[], cap = RUN_LOG_CAP): RunLog {
  if (more.length === 0) return log;
  const all = log.lines.concat(more);
  const over = all.length - cap;
  return over > 0 ? { lines: all.slice(over), dropped: log.dropped + over } : { lines: all, dropped: log.dropped };
}
