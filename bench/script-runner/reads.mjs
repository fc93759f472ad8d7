// The Script Runner's overhead in the real window: a scenario of 1,000 reads
// against this program's own Modbus TCP server on loopback (the back end
// without a window, build/ostrada-driver, serving as the server), beside the
// same 1,000 requests sent straight through the IPC bridge from the same page
// over the same session. Both sides run with the same page state (the
// scenario's plan of 1,000 rows shown), in rounds of bridge, runner, bridge,
// so that the machine's load falls on both alike; each round gives a ratio.
// Frame deltas during the scenario show whether the page stays responsive
// while its plan rows update.
// BENCH_ROUNDS: how many rounds (5).
// BENCH_CSS: style rules put into the page before the run, for finding out
// what part of the page's redraw holds the run up.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";

import { Driver, freePort } from "../../tests/e2e/webdriver.mjs";
import { addStyle } from "../../tests/e2e/page.mjs";

const binary = process.env.OSTRADA_BINARY;
const backEnd = process.env.OSTRADA_DRIVER || join(dirname(binary), "ostrada-driver");
const READS = Number(process.env.BENCH_READS ?? 1000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const PRESET = {
  presetName: "Bench TCP",
  manufacturer: "",
  description: "",
  version: "1.0",
  protocol: "modbus_tcp",
  addressBase: "protocol",
  wordOrder: "big",
  connection: { host: "127.0.0.1", port: 502, unitId: 1, timeoutMs: 1000 },
  symbols: [{ name: "HR0", address: 0, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: false }],
};

const scenario = (n) =>
  `name: bench\nprotocol: modbus_tcp\nsteps:\n${"  - action: read\n    symbol: HR0\n".repeat(n)}`;

function startServer(port) {
  const child = spawn(backEnd, [], { stdio: ["pipe", "pipe", "ignore"] });
  const timer = setTimeout(() => child.kill("SIGKILL"), 280000);
  child.on("exit", () => clearTimeout(timer));
  const ready = new Promise((resolve, reject) => {
    const rl = createInterface({ input: child.stdout });
    const t = setTimeout(() => reject(new Error("the Modbus TCP server did not start")), 10000);
    rl.on("line", (line) => {
      if (!line.startsWith('{"id":1,')) return;
      clearTimeout(t);
      if (line.includes('"ok"')) resolve();
      else reject(new Error(line));
    });
  });
  child.stdin.write(
    `${JSON.stringify({
      id: 1,
      cmd: "connect_session",
      args: { sessionId: "modbus_tcp", config: { kind: "modbusTcpServer", bindHost: "127.0.0.1", port, unitId: 1 } },
    })}\n`,
  );
  return { child, ready };
}

// In the page: put the scenario into the editor and wait until its plan is shown and it can run.
async function load(text) {
  const area = document.querySelector('[data-testid="scenario-text"]');
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(area, text);
  area.dispatchEvent(new Event("input", { bubbles: true }));
  const end = Date.now() + 60000;
  for (;;) {
    const b = document.querySelector('[data-testid="run-scenario"]');
    if (b && !b.disabled) break;
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((r) => setTimeout(r, 10));
  }
  await new Promise((r) => setTimeout(r, 300));
}

// In the page, one side under the same watch: frame deltas recorded and the
// run log looked at every 10 ms while it goes.
//   "direct"  n requests one after another straight through the bridge, timed
//             from the first call to the last answer in hand;
//   "runner"  the loaded scenario run, timed as its run log reports (from the
//             run's start to its last value in hand).
async function timed(side, n) {
  const endLine = () =>
    [...document.querySelectorAll('[data-testid="run-log-line"]')].map((l) => l.textContent).find((l) => l.includes("■ 완료"));
  const previous = endLine();
  const ended = () => {
    const line = endLine();
    return !!document.querySelector('[data-testid="run-result"]') && line !== undefined && line !== previous;
  };
  const deltas = [];
  let last = performance.now();
  let going = true;
  const frame = (t) => {
    deltas.push(t - last);
    last = t;
    if (going) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  let looked = false;
  const look = async (until, ms = 60000) => {
    const end = Date.now() + ms;
    while (!(looked = ended()) && !until()) {
      if (Date.now() > end) throw new Error("timed out");
      await new Promise((r) => setTimeout(r, 10));
    }
  };

  if (side === "direct") {
    let done = false;
    const watching = look(() => done);
    const request = { unitId: 1, function: 3, address: 0, quantity: 1 };
    const t0 = performance.now();
    for (let i = 0; i < n; i++) await window.__OSTRADA__.invoke("modbus_request", { sessionId: "modbus_tcp", request });
    const ms = performance.now() - t0;
    done = true;
    await watching;
    going = false;
    return { ms, deltas: deltas.slice(1) };
  }

  const t0 = performance.now();
  document.querySelector('[data-testid="run-scenario"]').click();
  await look(() => looked);
  const wall = performance.now() - t0;
  going = false;
  const end = endLine() ?? "";
  return {
    ms: Number(/완료 \((\d+) ms\)/.exec(end)?.[1] ?? NaN),
    wall,
    end,
    successes: Number(/성공 (\d+)/.exec(end)?.[1] ?? NaN),
    // The rows drawn (those in view) show their result too.
    shownNotSuccess: [...document.querySelectorAll('[data-testid="plan-row"]')].filter((r) => r.dataset.status !== "success").length,
    deltas: deltas.slice(1),
  };
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

async function main() {
  const port = await freePort();
  const server = startServer(port);
  await server.ready;
  const driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  try {
    const s = await driver.newSession();
    await s.request("POST", "/timeouts", { script: 120000 });
    const until = async (what, f) => {
      for (let i = 0; i < 200; i++) {
        if ((await s.run(f)).value) return;
        await sleep(50);
      }
      throw new Error(`timed out waiting for ${what}`);
    };
    await until("the page", () => !!document.querySelector('[data-testid="status-bar"]'));
    const dir = (await s.run(() => window.__OSTRADA__.invoke("get_preset_dir"))).value;
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "bench_tcp.json"), JSON.stringify(PRESET, null, 2));
    await s.run(() => setTimeout(() => location.reload(), 0));
    await sleep(500);
    await until("the page", () => !!document.querySelector('[data-testid="status-bar"]'));

    // The TCP page as client of the server, with the preset active.
    await s.click(await s.find('nav button[data-view="modbus_tcp"]'));
    await until("the TCP page", () => !!document.querySelector('[data-testid="preset-picker-modbus_tcp"]'));
    await s.click(await s.find('[data-testid="preset-picker-modbus_tcp"] [aria-label="Preset"]'));
    await until("the preset list", () => document.querySelectorAll('[role="option"]').length > 1);
    await s.run(() => [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent === "Bench TCP").setAttribute("data-bench", "1"));
    await s.click(await s.find('[data-bench="1"]'));
    const connected = await s.run(
      (p) =>
        window.__OSTRADA__.invoke("connect_session", {
          sessionId: "modbus_tcp",
          config: { kind: "modbusTcpClient", host: "127.0.0.1", port: p, timeoutMs: 1000, framing: "mbap" },
        }),
      port,
    );
    if (connected.rejected) throw new Error(connected.rejected);
    await until("the client connected", () => document.querySelector('[data-testid="connection-state"]')?.textContent === "연결됨");

    await s.click(await s.find('nav button[data-view="script"]'));
    await until("the Script Runner", () => !!document.querySelector('[data-testid="scenario-text"]'));

    if (process.env.BENCH_CSS)
      await addStyle(s, process.env.BENCH_CSS);
    // Warm-up of both sides (connection, caches, JIT), then the plan the rounds run.
    await s.run(timed, "direct", 100);
    await s.run(load, scenario(100));
    await s.run(timed, "runner", 100);
    await s.run(load, scenario(READS));

    const rounds = [];
    for (let i = 0; i < ROUNDS; i++) {
      const d1 = (await s.run(timed, "direct", READS)).value;
      const runner = (await s.run(timed, "runner", READS)).value;
      const d2 = (await s.run(timed, "direct", READS)).value;
      if (runner.successes !== READS || runner.shownNotSuccess !== 0)
        throw new Error(`only ${runner.successes} of ${READS} reads succeeded (${runner.shownNotSuccess} rows shown otherwise): ${runner.end}`);
      const before = d1.ms / READS;
      const after = d2.ms / READS;
      const perRead = runner.ms / READS;
      const ratio = perRead / ((before + after) / 2);
      rounds.push({ before, after, perRead, ratio, runner, direct: [d1, d2] });
      console.log(
        `round ${i + 1}: direct ${before.toFixed(3)} / ${after.toFixed(3)} ms/request before/after, scenario ${perRead.toFixed(3)} ms/read (${runner.wall.toFixed(0)} ms to the result on screen), ratio ${ratio.toFixed(2)}`,
      );
    }

    const median = (xs) => {
      const a = [...xs].sort((x, y) => x - y);
      return a.length % 2 ? a[a.length >> 1] : (a[a.length / 2 - 1] + a[a.length / 2]) / 2;
    };
    const best = (xs) => Math.min(...xs);
    const directs = rounds.flatMap((r) => [r.before, r.after]);
    const reads = rounds.map((r) => r.perRead);
    console.log(`direct through the bridge:   ${median(directs).toFixed(3)} ms/request median, ${best(directs).toFixed(3)} best`);
    console.log(`scenario of ${READS} reads:     ${median(reads).toFixed(3)} ms/read median, ${best(reads).toFixed(3)} best (as the run log reports)`);
    console.log(
      `ratio scenario / direct:     ${median(rounds.map((r) => r.ratio)).toFixed(2)} median of ${ROUNDS} rounds, ${best(rounds.map((r) => r.ratio)).toFixed(2)} best round, ${(best(reads) / best(directs)).toFixed(2)} best / best`,
    );
    const frames = (lists) => {
      const sorted = lists.flat().sort((a, b) => a - b);
      return `${sorted.length}, p50 ${percentile(sorted, 50).toFixed(1)} ms, p95 ${percentile(sorted, 95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
    };
    console.log(`frames during the runs:      ${frames(rounds.map((r) => r.runner.deltas))}`);
    console.log(`frames during the requests:  ${frames(rounds.flatMap((r) => r.direct.map((d) => d.deltas)))}`);
    await s.close();
  } finally {
    driver.stop();
    server.child.kill("SIGKILL");
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
