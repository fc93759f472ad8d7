// The Modbus TCP page under a stream of comm-log events in the real window:
// animation-frame deltas and the web process's memory while 2,000 events a
// second arrive for ten seconds and the 10,000-line cap is reached.
//
// Six runs, each in a fresh program, all on the same page: Modbus TCP in the
// server mode, chosen and set up as an operator would.
//   idle       nothing listening, nothing arriving (the frame clock's own floor);
//   repaint    the same, but one text of the connection panel changes every
//              frame (what the web view itself needs to repaint the page);
//   listening  the server listening, nothing arriving (its status dots pulse):
//              the reference of the load, which differs from it only by the events;
//   load       the listening server and the events;
//   keys       typing into the bind address field of the idle page: from each
//              key event to the drawn frame that shows the character;
//   keys-load  the same while the events arrive.
// Load: when the page's server opens, outside clients send 1,000 requests a
// second to it, so the back end itself emits the 2,000 events (one "rx" and
// one "tx" per request). Otherwise the page emits the events to itself
// through the window shell's event hub, which also loads the page with the
// 2,000 sends; its figures are then an upper bound.
// BENCH_CSS: style rules added to the page's style sheets before each run, for
// trying out how a style change weighs on the frame times (a constructed
// sheet: the page's policy refuses a style element).
import { readdirSync, readFileSync } from "node:fs";
import { connect } from "node:net";

import * as page from "../../tests/e2e/page.mjs";
import { Driver, freePort } from "../../tests/e2e/webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
const EVENTS_PER_SECOND = Number(process.env.BENCH_EVENTS_PER_SECOND ?? 2000);
const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const CLIENTS = 4;
const CAP = 10000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function descendants(pid) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    for (const [child, parent] of parents) if (parent === p) (out.push(child), walk(child));
  };
  walk(pid);
  return out;
}

const readProc = (pid, file) => {
  try {
    return readFileSync(`/proc/${pid}/${file}`, "utf8");
  } catch {
    return "";
  }
};
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readProc(pid, "status"))?.[1] ?? 0);

// A closed-loop Modbus TCP client holding `rate` read requests a second.
function loadClient(port, rate, untilMs) {
  return new Promise((resolve, reject) => {
    const sock = connect(port, "127.0.0.1");
    const interval = 1000 / rate;
    let sent = 0;
    let answered = 0;
    let start = 0;
    let pending = Buffer.alloc(0);
    const request = (tid) => Buffer.from([tid >> 8, tid & 0xff, 0, 0, 0, 6, 1, 3, 0, 0, 0, 10]);
    const next = () => {
      const now = performance.now();
      if (now >= untilMs) return sock.end(() => resolve({ sent, answered }));
      const due = start + sent * interval;
      if (now < due) return setTimeout(next, due - now);
      sock.write(request(sent++ & 0xffff));
    };
    sock.on("connect", () => {
      start = performance.now();
      next();
    });
    sock.on("data", (b) => {
      pending = Buffer.concat([pending, b]);
      while (pending.length >= 6 && pending.length >= 6 + pending.readUInt16BE(4)) {
        pending = pending.subarray(6 + pending.readUInt16BE(4));
        answered++;
        next();
      }
    });
    sock.on("error", reject);
  });
}

// Runs in the page: records frame deltas and the log's line count while the
// run lasts; emits the events itself when asked to.
async function pageRun(seconds, emitRate, repaint) {
  const deltas = [];
  const lines = [];
  let last = performance.now();
  let running = true;
  const label = document.querySelector('[data-testid="connection-state"] span:last-child');
  const frame = (t) => {
    deltas.push(t - last);
    last = t;
    if (repaint) label.textContent = String(Math.round(t) % 1000);
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const count = () => Number(document.querySelector('[data-testid="log-count"]').textContent.replace("줄", ""));
  const started = performance.now();
  const sampler = setInterval(() => lines.push([performance.now() - started, count()]), 250);
  let emitted = 0;
  let tick = null;
  if (emitRate > 0) {
    // 10 ms ticks, each sending its share without waiting for the answers one by one.
    tick = setInterval(() => {
      const due = Math.min(emitRate * seconds, Math.floor(((performance.now() - started) / 1000) * emitRate));
      const sends = [];
      for (; emitted < due; emitted++)
        sends.push(
          window.__OSTRADA__.emit("comm-log", {
            sessionId: "modbus_tcp",
            direction: emitted % 2 ? "tx" : "rx",
            hex: "01030000000AC5CD",
            message: null,
            timestampMs: Date.now(),
            elapsedMs: emitted % 2 ? null : 1.25,
          }),
        );
      void Promise.all(sends);
    }, 10);
  }
  await new Promise((r) => setTimeout(r, seconds * 1000));
  if (tick) clearInterval(tick);
  await new Promise((r) => setTimeout(r, 300));
  running = false;
  clearInterval(sampler);
  return { deltas: deltas.slice(1), lines, finalLines: count(), rows: document.querySelectorAll("[data-direction]").length, emitted };
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

function frameSummary(deltas) {
  const sorted = [...deltas].sort((a, b) => a - b);
  const mean = sorted.reduce((a, b) => a + b, 0) / Math.max(1, sorted.length);
  return { n: sorted.length, mean, p50: percentile(sorted, 50), p95: percentile(sorted, 95), max: sorted.at(-1) };
}

const fmtKeys = (f) =>
  `${f.n} keystrokes, keystroke to drawn frame: p50 ${f.p50.toFixed(1)} ms, p95 ${f.p95.toFixed(1)} ms, max ${f.max.toFixed(1)} ms`;
const fmt = (f) =>
  `${f.n} frames, mean ${f.mean.toFixed(1)} ms, p50 ${f.p50.toFixed(1)} ms, p95 ${f.p95.toFixed(1)} ms, max ${f.max.toFixed(1)} ms`;

// Runs in the page: from now on, for every input event of the element `css`,
// the time once the frame that shows the new value has been drawn (the task
// after the next animation frame's rendering): as wall-clock time, and as the
// time since the key event was made (its time stamp).
function keyProbe(css) {
  const el = document.querySelector(css);
  window.__keyPaints = [];
  let keyAt = 0;
  el.addEventListener("keydown", (e) => (keyAt = e.timeStamp));
  el.addEventListener("input", () => {
    const from = keyAt;
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => window.__keyPaints.push([Date.now(), from ? performance.now() - from : null]);
      ch.port2.postMessage(null);
    });
  });
  el.focus();
  return !!el;
}

const KEYS = Number(process.env.BENCH_KEYS ?? 40);
const HOST_FIELD = "#modbus_tcp-bind-host";

// Types KEYS characters into the host field one by one, as an operator would
// (one every 80-120 ms); each keystroke's latency is from just before its
// WebDriver request to the drawn frame that shows it (so the driver's own
// round trip is included: an upper bound).
async function typeKeys(s) {
  const probed = await s.run(keyProbe, HOST_FIELD);
  if (!probed.value) throw new Error("no host field");
  const field = await s.find(HOST_FIELD);
  await s.request("POST", `/element/${field}/clear`, {});
  const sent = [];
  for (let i = 0; i < KEYS; i++) {
    sent.push(Date.now());
    await s.request("POST", `/element/${field}/value`, { text: String(i % 10) });
    await sleep(80 + Math.random() * 40);
  }
  await sleep(300);
  const painted = (await s.run(() => window.__keyPaints)).value;
  // The clear above may have fired an input event of its own before the first key.
  const paints = painted.slice(Math.max(0, painted.length - KEYS));
  return {
    latencies: paints.map(([, fromKey]) => fromKey).filter((v) => v !== null),
    roundTrips: sent.map((t, i) => (paints[i]?.[0] ?? Infinity) - t),
  };
}

async function oneRun(kind) {
  const driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  try {
    const s = await driver.newSession();
    await s.request("POST", "/timeouts", { script: (SECONDS + 30) * 1000 });
    await s.run(async () => {
      for (let i = 0; i < 200 && !document.querySelector('#root nav button[data-view="modbus_tcp"]'); i++)
        await new Promise((r) => setTimeout(r, 50));
    });
    if (process.env.BENCH_CSS)
      await s.run((css) => {
        const sheet = new CSSStyleSheet();
        sheet.replaceSync(css);
        document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      }, process.env.BENCH_CSS);
    // Every run on the same page: the server mode with its address and port set.
    await page.showView(s, "modbus_tcp");
    await page.clickText(s, '[role="tab"]', "Server 시뮬레이터");
    const port = await freePort();
    await page.type(s, "#modbus_tcp-bind-host", "127.0.0.1");
    await page.type(s, "#modbus_tcp-server-port", String(port));

    const loaded = kind === "load" || kind === "keys-load";
    let mode = null;
    if (loaded || kind === "listening") {
      // The page's own connect: its status dots pulse; under load, clients keep it busy.
      await page.clickText(s, "button", "연결");
      const listening = await s.run(async () => {
        const state = () => document.querySelector('[data-testid="connection-state"]').textContent;
        for (let i = 0; i < 100 && state() !== "수신 대기 중"; i++) await new Promise((r) => setTimeout(r, 50));
        return state() === "수신 대기 중" ? null : document.querySelector('[data-testid="connection-detail"]')?.textContent ?? state();
      });
      mode = listening.value === null ? "server" : "page-emit";
      if (mode === "page-emit" && kind !== "load") throw new Error(`no server session: ${listening.value}`);
      if (mode === "page-emit") console.log(`(no server session: ${listening.value}; the page emits the events)`);
    }
    await sleep(1000);

    const web = () => descendants(driver.proc.pid).filter((p) => readProc(p, "comm").startsWith("WebKitWebProces"));
    const memory = [];
    let sampling = true;
    const t0 = performance.now();
    const sampler = (async () => {
      while (sampling) {
        memory.push([performance.now() - t0, Math.max(0, ...web().map(rssKiB))]);
        await sleep(250);
      }
    })();

    const typing = kind === "keys" || kind === "keys-load";
    const seconds = typing ? (KEYS * 0.1 + 3) : SECONDS;
    const measured = typing
      ? typeKeys(s).then((value) => ({ value }))
      : s.run(pageRun, seconds, mode === "page-emit" ? EVENTS_PER_SECOND : 0, kind === "repaint");
    let answered = 0;
    if (mode === "server" && loaded) {
      const until = performance.now() + seconds * 1000;
      const load = await Promise.all(
        Array.from({ length: CLIENTS }, () => loadClient(port, EVENTS_PER_SECOND / 2 / CLIENTS, until)),
      );
      answered = load.reduce((a, c) => a + c.answered, 0);
    }
    const r = await measured;
    sampling = false;
    await sampler;
    if (r.rejected) throw new Error(r.rejected);
    if (mode === "server")
      await s.run(() => window.__OSTRADA__.invoke("disconnect_session", { sessionId: "modbus_tcp" }));
    await s.close();
    return { kind, mode, answered, memory, ...r.value };
  } finally {
    driver.stop();
  }
}

// BENCH_ONLY=repaint (a comma list) runs only those kinds, for trying styles out.
if (process.env.BENCH_ONLY) {
  for (const kind of process.env.BENCH_ONLY.split(",")) {
    const r = await oneRun(kind);
    console.log(`${kind}: ${r.latencies ? `${fmtKeys(frameSummary(r.latencies))}; from the driver's request ${fmtKeys(frameSummary(r.roundTrips))}` : fmt(frameSummary(r.deltas))}`);
  }
  process.exit(0);
}
const idle = await oneRun("idle");
const repaint = await oneRun("repaint");
const load = await oneRun("load");
const pulse = await oneRun("listening");
const keys = await oneRun("keys");
const keysLoad = await oneRun("keys-load");

const fi = frameSummary(idle.deltas);
const fr = frameSummary(repaint.deltas);
const fl = frameSummary(load.deltas);
const fp = frameSummary(pulse.deltas);
const ki = frameSummary(keys.latencies);
const kl = frameSummary(keysLoad.latencies);
console.log(`idle page:               ${fmt(fi)}`);
console.log(`one text changed/frame:  ${fmt(fr)}`);
console.log(
  `${EVENTS_PER_SECOND} events/s (${load.mode}${load.mode === "server" ? `, ${load.answered} requests answered` : `, ${load.emitted} emitted`}): ${fmt(fl)}`,
);
console.log(`listening, nothing arriving: ${fmt(fp)}`);
console.log(`typing, idle page:       ${fmtKeys(ki)}`);
console.log(`  (from the driver's request: ${fmtKeys(frameSummary(keys.roundTrips))})`);
console.log(`typing, ${EVENTS_PER_SECOND} events/s:  ${fmtKeys(kl)}`);
console.log(`  (from the driver's request: ${fmtKeys(frameSummary(keysLoad.roundTrips))})`);
console.log("ratios against the idle page of this run (frame time p95):");
console.log(
  `  under load ${(fl.p95 / fp.p95).toFixed(2)} against the same page listening with nothing arriving (target <= 1.25); ` +
    `${(fl.p95 / fi.p95).toFixed(2)} against the idle page`,
);
console.log(
  `  one text changed ${(fr.p95 / fi.p95).toFixed(2)}; listening (the pulse) ${(fp.p95 / fi.p95).toFixed(2)}, mean ${(fp.mean - fi.mean).toFixed(1)} ms a frame more`,
);
console.log(
  `  keystroke to drawn frame p95 / idle frame p95: idle page ${(ki.p95 / fi.p95).toFixed(2)} (${ki.p95.toFixed(0)} ms), ` +
    `under load ${(kl.p95 / fi.p95).toFixed(2)} (${kl.p95.toFixed(0)} ms) (target <= 50 ms)`,
);
const capAt = load.lines.find(([, n]) => n >= CAP);
console.log(`log lines at the end: ${load.finalLines}; cap ${capAt ? `reached after ${(capAt[0] / 1000).toFixed(1)} s` : "not reached"}; rows in the DOM: ${load.rows}`);
if (capAt) {
  const after = load.memory.filter(([t]) => t >= capAt[0] + 500).map(([, k]) => k / 1024);
  if (after.length >= 2)
    console.log(
      `web process RSS after the cap: first ${after[0].toFixed(1)} MiB, last ${after.at(-1).toFixed(1)} MiB, ` +
        `min ${Math.min(...after).toFixed(1)}, max ${Math.max(...after).toFixed(1)} MiB ` +
        `(change ${(((after.at(-1) - after[0]) / after[0]) * 100).toFixed(1)} %)`,
    );
}
console.log(`web process RSS samples (MiB, every 0.25 s): ${load.memory.map(([, k]) => (k / 1024).toFixed(0)).join(" ")}`);
