// The Script Runner's overhead in the real window: a scenario of 1,000 reads
// against this program's own Modbus TCP server on loopback (the back end
// without a window, build/ostrada-driver, serving as the server), beside the
// same 1,000 requests sent straight through the IPC bridge from the same page
// over the same session. Frame deltas during the scenario show whether the
// page stays responsive while its plan rows update.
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

// In the page: n requests one after another straight through the bridge.
async function direct(n) {
  const request = { unitId: 1, function: 3, address: 0, quantity: 1 };
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await window.__OSTRADA__.invoke("modbus_request", { sessionId: "modbus_tcp", request });
  return performance.now() - t0;
}

// In the page: put the scenario into the editor, run it, and record frame deltas until it ends.
async function throughRunner(text) {
  const area = document.querySelector('[data-testid="scenario-text"]');
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(area, text);
  area.dispatchEvent(new Event("input", { bubbles: true }));
  const wait = async (f, ms = 60000) => {
    const end = Date.now() + ms;
    while (!f()) {
      if (Date.now() > end) throw new Error("timed out");
      await new Promise((r) => setTimeout(r, 10));
    }
  };
  await wait(() => {
    const b = document.querySelector('[data-testid="run-scenario"]');
    return b && !b.disabled;
  });
  await new Promise((r) => setTimeout(r, 300));
  const deltas = [];
  let last = performance.now();
  let going = true;
  const frame = (t) => {
    deltas.push(t - last);
    last = t;
    if (going) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const endLine = () =>
    [...document.querySelectorAll('[data-testid="run-log-line"]')].map((l) => l.textContent).find((l) => l.includes("■ 완료"));
  const previous = endLine();
  const t0 = performance.now();
  document.querySelector('[data-testid="run-scenario"]').click();
  await wait(() => document.querySelector('[data-testid="run-result"]') && endLine() && endLine() !== previous);
  const wall = performance.now() - t0;
  going = false;
  const lines = [...document.querySelectorAll('[data-testid="run-log-line"]')].map((l) => l.textContent);
  const end = lines.find((l) => l.includes("■ 완료")) ?? "";
  const rows = [...document.querySelectorAll('[data-testid="plan-row"]')];
  return {
    wall,
    reported: Number(/완료 \((\d+) ms\)/.exec(end)?.[1] ?? NaN),
    end,
    successes: rows.filter((r) => r.dataset.status === "success").length,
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
    await s.run(direct, 100); // warm-up: connection, caches, JIT
    const before = (await s.run(direct, READS)).value;
    const runner = (await s.run(throughRunner, scenario(READS))).value;
    const after = (await s.run(direct, READS)).value;
    if (runner.successes !== READS) throw new Error(`only ${runner.successes} of ${READS} reads succeeded: ${runner.end}`);

    const reference = (before + after) / 2 / READS;
    const perRead = runner.reported / READS;
    const sorted = [...runner.deltas].sort((a, b) => a - b);
    console.log(`direct through the bridge:   ${(before / READS).toFixed(3)} ms/request before, ${(after / READS).toFixed(3)} ms/request after`);
    console.log(`scenario of ${READS} reads:     ${perRead.toFixed(3)} ms/read (run ${runner.reported} ms as the log reports, ${runner.wall.toFixed(0)} ms to the result on screen)`);
    console.log(`ratio scenario / direct:     ${(perRead / reference).toFixed(2)}`);
    console.log(
      `frames during the run:       ${sorted.length}, p50 ${percentile(sorted, 50).toFixed(1)} ms, p95 ${percentile(sorted, 95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`,
    );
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
