// What the program and its web process cost the machine, read from /proc: CPU
// time, wakeups (a thread that slept and was woken: its voluntary context
// switches, summed over the process's threads) and resident memory.
import { readdirSync, readFileSync } from "node:fs";

const TICKS_PER_SECOND = 100;

const read = (path) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return "";
  }
};

function table() {
  const out = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = read(`/proc/${name}/stat`);
    if (!stat) continue;
    const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    out.set(Number(name), { comm, ppid });
  }
  return out;
}

/** The program that the WebKitWebDriver of `driver` started, and its web process: {program, web} pids. */
export function appProcesses(driver) {
  const procs = table();
  const below = [driver.proc.pid];
  for (let i = 0; i < below.length; i++) for (const [pid, p] of procs) if (p.ppid === below[i]) below.push(pid);
  const found = { program: null, web: null };
  for (const pid of below) {
    const { comm } = procs.get(pid) ?? {};
    if (comm === "ostrada") found.program = pid;
    else if (comm?.startsWith("WebKitWebProces")) found.web = pid;
  }
  return found;
}

/** CPU ticks of `pid` so far and the voluntary context switches of each of its threads. */
export function sample(pid) {
  const stat = read(`/proc/${pid}/stat`);
  const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const ticks = Number(f[11]) + Number(f[12]);
  const threads = new Map();
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    // gone
  }
  for (const t of tasks) {
    const m = /voluntary_ctxt_switches:\s+(\d+)/.exec(read(`/proc/${pid}/task/${t}/status`));
    if (m) threads.set(t, Number(m[1]));
  }
  return { at: performance.now(), ticks, threads };
}

/**
 * CPU in percent of one core and wakeups a second between two samples. A
 * thread that ended meanwhile took its count with it; a new one counts from 0.
 */
export function rates(a, b) {
  const s = (b.at - a.at) / 1000;
  let wakeups = 0;
  for (const [t, n] of b.threads) wakeups += n - (a.threads.get(t) ?? 0);
  return { cpu: ((b.ticks - a.ticks) / TICKS_PER_SECOND / s) * 100, wakeups: wakeups / s };
}

/** Costs of each of `pids` (a name to a pid) over `ms`: {name: {cpu, wakeups}}. */
export async function measure(pids, ms) {
  const first = Object.fromEntries(Object.entries(pids).map(([k, pid]) => [k, sample(pid)]));
  await new Promise((r) => setTimeout(r, ms));
  return Object.fromEntries(Object.entries(pids).map(([k, pid]) => [k, rates(first[k], sample(pid))]));
}

/** Threads of `pid` by name with their wakeups a second over `ms`, busiest first. */
export async function wakeupsByThread(pid, ms) {
  const one = () => {
    const out = new Map();
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      return out;
    }
    for (const t of tasks) {
      const status = read(`/proc/${pid}/task/${t}/status`);
      const m = /voluntary_ctxt_switches:\s+(\d+)/.exec(status);
      const name = /Name:\s+(.*)/.exec(status)?.[1] ?? t;
      if (m) out.set(t, { name, n: Number(m[1]) });
    }
    return out;
  };
  const a = one();
  await new Promise((r) => setTimeout(r, ms));
  const b = one();
  const byName = new Map();
  for (const [t, v] of b) {
    const before = a.get(t)?.n ?? 0;
    byName.set(v.name, (byName.get(v.name) ?? 0) + (v.n - before) / (ms / 1000));
  }
  return [...byName].sort((x, y) => y[1] - x[1]);
}

export const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(read(`/proc/${pid}/status`))?.[1] ?? 0);
