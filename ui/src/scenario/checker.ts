import { parseScenario, precheckScenario, type ParseResult } from "./scenario";

export interface CheckRequest {
  seq: number;
  text: string;
}
export interface CheckAnswer {
  seq: number;
  result: ParseResult;
  /** The scenario as JSON: what tells one plan from another. */
  planKey: string | null;
}

/** A text's verdict, and where it was reached ("worker", or "page" when no worker could start). */
export interface Checked {
  text: string;
  result: ParseResult;
  planKey: string | null;
  by: "worker" | "page";
}

export interface ScenarioChecker {
  /** Checks `text`; the verdict arrives through the callback, the latest text's last. */
  check(text: string): void;
  dispose(): void;
}

export function checkOnPage(text: string): Checked {
  const result = parseScenario(text);
  return { text, result, planKey: result.ok ? JSON.stringify(result.scenario) : null, by: "page" };
}

/**
 * The Script Runner's validation, off the page's thread. One text is read at
 * a time; texts typed meanwhile wait, and only the newest of them is read
 * next, so a slow text never queues up a read per keystroke. What can be told
 * without reading (empty, too large, nested too deep) is answered at once.
 * Where no worker can start, texts are read on the page as before.
 */
export function createScenarioChecker(onChecked: (c: Checked) => void, makeWorker = defaultWorker): ScenarioChecker {
  let worker: Worker | null = null;
  let failed = false;
  let seq = 0;
  let inFlight: { seq: number; text: string } | null = null;
  let waiting: string | null = null;
  let disposed = false;

  const fallBack = (text: string) => onChecked(checkOnPage(text));

  const send = (text: string) => {
    const w = worker ?? start();
    if (!w) return fallBack(text);
    inFlight = { seq: ++seq, text };
    w.postMessage({ seq, text } satisfies CheckRequest);
  };

  const next = () => {
    inFlight = null;
    if (waiting !== null) {
      const text = waiting;
      waiting = null;
      send(text);
    }
  };

  function start(): Worker | null {
    if (failed) return null;
    try {
      worker = makeWorker();
    } catch {
      failed = true;
      return null;
    }
    if (!worker) {
      failed = true;
      return null;
    }
    worker.onmessage = (e: MessageEvent<CheckAnswer>) => {
      if (disposed || !inFlight) return;
      const current = e.data.seq === inFlight.seq;
      const text = inFlight.text;
      if (current && waiting === null) onChecked({ text, result: e.data.result, planKey: e.data.planKey, by: "worker" });
      next();
    };
    // A worker that cannot load (or dies) leaves the reading to the page.
    worker.onerror = (e) => {
      e.preventDefault?.();
      failed = true;
      worker?.terminate();
      worker = null;
      const pending = waiting ?? inFlight?.text ?? null;
      inFlight = null;
      waiting = null;
      if (!disposed && pending !== null) fallBack(pending);
    };
    return worker;
  }

  return {
    check(text) {
      if (disposed) return;
      const early = text.trim() === "" ? "" : precheckScenario(text);
      if (early !== null) {
        // Nothing to read: any answer still coming is for an older text.
        waiting = null;
        if (inFlight) inFlight = { ...inFlight, seq: -1 };
        onChecked(checkOnPage(text));
        return;
      }
      if (inFlight) waiting = text;
      else send(text);
    },
    dispose() {
      disposed = true;
      worker?.terminate();
      worker = null;
    },
  };
}

function defaultWorker(): Worker | null {
  if (typeof Worker === "undefined") return null;
  return new Worker(new URL("./parseWorker.ts", import.meta.url), { type: "module" });
}
