// The Script Runner in the real window: the built-in example against a
// pymodbus RTU server through the Modbus RTU page's session, a Cnet scenario
// opened through the native open dialog and run against this program's own
// Cnet slave, and an endless loop stopped by the abort button.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import * as page from "./page.mjs";
import { startDriver, until, windowManagerRunning } from "./setup.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");
const backEnd = process.env.OSTRADA_DRIVER || join(dirname(binary), "ostrada-driver");
const peers = join(dirname(fileURLToPath(import.meta.url)), "..", "peers");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let work;
let wm;
let driver;
let s;
const children = [];

// Every helper process is bounded in time and stopped by its own pid.
function start(cmd, args, lifetimeMs = 240000) {
  const child = spawn(cmd, args, { stdio: ["pipe", "pipe", "pipe"] });
  const timer = setTimeout(() => child.kill("SIGKILL"), lifetimeMs);
  child.on("exit", () => clearTimeout(timer));
  child.stderrText = "";
  child.stderr.on("data", (b) => (child.stderrText += b));
  children.push(child);
  return child;
}

function stopAll() {
  for (const c of children.reverse()) if (c.exitCode === null && c.signalCode === null) c.kill("SIGKILL");
}

function firstLine(child, match, what, ms = 10000) {
  return new Promise((resolve, reject) => {
    const rl = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}: ${child.stderrText}`)), ms);
    rl.on("line", (line) => {
      if (!match(line)) return;
      clearTimeout(timer);
      resolve(line);
    });
  });
}

async function ptyPair(name) {
  const a = join(work, `${name}-a`);
  const b = join(work, `${name}-b`);
  start("socat", [`pty,raw,echo=0,link=${a}`, `pty,raw,echo=0,link=${b}`]);
  await until(`the ${name} pseudo-terminals`, () => spawnSync("test", ["-e", a]).status === 0 && spawnSync("test", ["-e", b]).status === 0);
  return [a, b];
}

const xdo = (...args) => {
  const r = spawnSync("xdotool", args, { encoding: "utf8", timeout: 30000 });
  assert.equal(r.status, 0, `xdotool ${args.join(" ")}: ${r.stderr}`);
  return r.stdout.trim();
};

async function openWindow() {
  s = await driver.newSession();
  await waitReady();
}

async function waitReady() {
  await until("the page", async () => (await s.run(() => !!document.querySelector('[data-testid="status-bar"]'))).value);
}

// The page helpers on this file's session; a scenario run waits longer.
const waitInPage = (predicate, what, timeoutMs = 10000) => page.waitInPage(s, predicate, what, timeoutMs);
const click = (css) => page.click(s, css);
const clickText = (css, text) => page.clickText(s, css, text);

async function showView(id) {
  await click(`nav button[data-view="${id}"]`);
  await waitInPage(new Function(`return () => !!document.querySelector('[data-testid="page-${id}"]')`)(), id);
}

async function choosePreset(protocol, name) {
  await click(`[data-testid="preset-picker-${protocol}"] [aria-label="Preset"]`);
  await until("the preset list", async () => (await s.run(() => document.querySelectorAll('[role="option"]').length)).value > 1);
  await clickText('[role="option"]', name);
}

async function connectPage(id) {
  await showView(id);
  await clickText("button", "연결");
  await waitInPage(() => document.querySelector('[data-testid="connection-state"]').textContent === "연결됨", `${id} connected`);
}

// The GTK chooser takes the keyboard once it is up: the path goes into its location field.
async function openThroughDialog(file, firstLine) {
  await click('[data-testid="open-scenario"]');
  await until("the open dialog", () => {
    const r = spawnSync("xdotool", ["getactivewindow", "getwindowname"], { encoding: "utf8", timeout: 5000 });
    return r.status === 0 && r.stdout.trim() !== "Ostrada";
  });
  await sleep(300);
  xdo("key", "--clearmodifiers", "ctrl+l");
  await sleep(200);
  xdo("type", "--delay", "10", file);
  await sleep(200);
  xdo("key", "Return");
  await waitInPage(
    new Function(`return () => document.querySelector('[data-testid="scenario-text"]').value.startsWith(${JSON.stringify(firstLine)})`)(),
    `the opened ${file}`,
  );
}

/** What the Script Runner shows, read in one go. */
const runner = async () =>
  (
    await s.run(() => ({
      status: document.querySelector('[data-testid="scenario-status"]')?.textContent ?? null,
      preset: document.querySelector('[data-testid="preset-badge"]')?.textContent ?? null,
      rows: [...document.querySelectorAll('[data-testid="plan-row"]')].map((r) => ({
        path: r.dataset.path,
        status: r.dataset.status,
        badge: r.lastElementChild.textContent.trim(),
        detail: r.querySelector('[data-role="detail"]').textContent,
      })),
      result: [...document.querySelectorAll('[data-testid="run-result"] > *')].map((b) => b.textContent),
      log: [...document.querySelectorAll('[data-testid="run-log-line"]')].map((l) => l.textContent.replace(/^\S+ /, "")),
      running: !!document.querySelector('[data-testid="abort-scenario"]'),
    }))
  ).value;

async function runAndWait(timeoutMs = 20000) {
  await click('[data-testid="run-scenario"]');
  await waitInPage(() => !!document.querySelector('[data-testid="run-result"]'), "the run to end", timeoutMs);
  return runner();
}

const RTU_PRESET = {
  presetName: "E2E RTU",
  manufacturer: "",
  description: "",
  version: "1.0",
  protocol: "modbus_rtu",
  addressBase: "plc",
  wordOrder: "big",
  connection: { baud: 19200, dataBits: 8, parity: "N", stopBits: 1, slaveId: 1, timeoutMs: 1000, retries: 1 },
  symbols: [
    { name: "TEMP_SETPOINT", address: 40001, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: false },
    { name: "DI_STATUS", address: 10001, functionCode: 2, dataType: "bool", count: 1, scale: 1, unit: "", watch: false },
  ],
};

// The page's own station number stays 0: the scenario must take the preset's.
const CNET_STATION = 5;
const CNET_PRESET = {
  presetName: "E2E Cnet",
  manufacturer: "",
  description: "",
  version: "1.0",
  protocol: "ls_cnet",
  connection: { baud: 38400, dataBits: 8, parity: "N", stopBits: 1, stationNo: CNET_STATION, cpuType: "XGB", useBcc: true, timeoutMs: 1000 },
  symbols: [
    { name: "SETPOINT", device: "%MW100", dataType: "word", watch: false },
    { name: "BROKEN", device: "%MQ1", dataType: "word", watch: false },
  ],
};

const CNET_SCENARIO = `name: Cnet 되읽기
protocol: ls_cnet
steps:
  - action: write
    symbol: SETPOINT
    value: 4660

  - action: read
    symbol: SETPOINT
    expect: 4660

  - action: read
    symbol: BROKEN
    onFail: continue

  - action: log
    message: 끝
`;

const serial = (port, baudRate) => ({ port, baudRate, dataBits: 8, parity: "none", stopBits: 1 });

before(async () => {
  work = mkdtempSync(join(tmpdir(), "ostrada-scenario-"));
  wm = start("openbox", ["--sm-disable"]);
  await until("the window manager", () => windowManagerRunning());

  const [rtuProgram, rtuPeer] = await ptyPair("rtu");
  const [cnetProgram, cnetPeer] = await ptyPair("cnet");

  const pymodbus = start("/usr/bin/python3", [join(peers, "pymodbus_rtu_server.py"), rtuPeer]);
  await firstLine(pymodbus, (l) => l === "ready", "the pymodbus RTU server");

  const slave = start(backEnd, []);
  const answered = firstLine(slave, (l) => l.startsWith('{"id":1,'), "the Cnet slave");
  slave.stdin.write(
    `${JSON.stringify({
      id: 1,
      cmd: "connect_session",
      args: { sessionId: "ls_cnet", config: { kind: "cnetSlave", serial: serial(cnetPeer, 38400), stationNo: CNET_STATION, useBcc: true } },
    })}\n`,
  );
  assert.match(await answered, /"ok":null/);

  driver = await startDriver();
  await openWindow();
  const presetDir = (await s.run(() => window.__OSTRADA__.invoke("get_preset_dir"))).value;
  mkdirSync(presetDir, { recursive: true });
  writeFileSync(join(presetDir, "e2e_rtu.json"), JSON.stringify(RTU_PRESET, null, 2));
  writeFileSync(join(presetDir, "e2e_cnet.json"), JSON.stringify(CNET_PRESET, null, 2));
  // The pages' serial ports are the pseudo-terminals, which no port listing
  // shows; they are put into the stored connection settings, then the page
  // starts again and reads them (and the presets) back.
  await s.run(
    (rtu, cnet) => {
      const stored = JSON.parse(localStorage.getItem("ostrada-connection") ?? "null");
      const state = stored?.state ?? {};
      state.rtu = { mode: "master", serial: rtu, timeoutMs: 1000, retries: 1, unitId: 1 };
      state.cnet = { mode: "master", serial: cnet, stationNo: 0, cpuType: "XGB", useBcc: true, timeoutMs: 1000 };
      localStorage.setItem("ostrada-connection", JSON.stringify({ state, version: 0 }));
      setTimeout(() => location.reload(), 0);
    },
    serial(rtuProgram, 19200),
    serial(cnetProgram, 38400),
  );
  await sleep(500);
  await waitReady();
});

after(async () => {
  try {
    if (s) await s.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
  stopAll();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("the Script Runner", () => {
  test("the example against a pymodbus RTU server: 15 successes and the set point read back", async () => {
    await showView("modbus_rtu");
    await choosePreset("modbus_rtu", "E2E RTU");
    await connectPage("modbus_rtu");

    await showView("script");
    assert.equal((await runner()).status, "시나리오를 입력하세요.");
    await click('[data-testid="load-example"]');
    await waitInPage(() => document.querySelector('[data-testid="scenario-status"]').textContent.startsWith("✓"), "the example to validate");
    const idle = await runner();
    assert.equal(idle.status, "✓ 유효한 시나리오 · 9개 단계");
    assert.equal(idle.preset, "Modbus RTU · 프리셋: E2E RTU");
    assert.deepEqual(
      idle.rows.map((r) => r.badge),
      Array(9).fill("대기"),
    );

    const done = await runAndWait();
    assert.deepEqual(done.result, ["성공 15"]);
    assert.ok(done.rows.every((r) => r.status === "success"), JSON.stringify(done.rows));
    assert.equal(done.rows.find((r) => r.path === "3").detail, "TEMP_SETPOINT = 250");
    assert.equal(done.rows.find((r) => r.path === "4.0").detail, "DI_STATUS = 1");
    assert.equal(done.rows.find((r) => r.path === "5").detail, "완료 (설정값 250)");
    // The log follows its newest lines; its first one is drawn once scrolled back up.
    assert.ok(done.log.includes("· 완료 (설정값 250)"), done.log.join("\n"));
    assert.match(done.log.at(-1), /^■ 완료 \(\d+ ms\) — 성공 15 · 실패 0 · 건너뜀 0$/);
    await s.run(() => {
      document.querySelector('[data-testid="run-log"]').scrollTop = 0;
    });
    await waitInPage(
      () => document.querySelector('[data-testid="run-log-line"]').textContent.endsWith("▶ '온도 설정값 검증' 실행 시작"),
      "the first log line",
    );
  });

  test("a Cnet scenario opened through the native dialog: a word written and read back, a refused device with its NAK", async () => {
    await showView("ls_cnet");
    await choosePreset("ls_cnet", "E2E Cnet");
    await connectPage("ls_cnet");
    await showView("script");

    const file = join(work, "cnet-readback.yaml");
    writeFileSync(file, CNET_SCENARIO);
    await openThroughDialog(file, "name: Cnet");
    await waitInPage(
      () => document.querySelector('[data-testid="scenario-status"]').textContent === "✓ 유효한 시나리오 · 4개 단계",
      "the opened scenario to validate",
    );
    const idle = await runner();
    assert.equal(idle.preset, "LS Cnet · 프리셋: E2E Cnet");

    const done = await runAndWait();
    assert.deepEqual(done.result, ["성공 3", "실패 1"]);
    assert.deepEqual(
      done.rows.map((r) => [r.path, r.status, r.detail]),
      [
        ["0", "success", "SETPOINT ← 4660"],
        ["1", "success", "SETPOINT = 4660"],
        ["2", "failed", "NAK 응답 (코드 0007)"],
        ["3", "success", "끝"],
      ],
    );
    assert.ok(done.log.includes("✗ 읽기 · BROKEN — NAK 응답 (코드 0007)"), done.log.join("\n"));
  });

  test("an endless loop runs until the abort button; the run is marked aborted and the rest skipped", async () => {
    await showView("script");
    const file = join(work, "endless.yml");
    writeFileSync(
      file,
      "name: endless\nprotocol: modbus_rtu\nsteps:\n  - action: loop\n    count: .inf\n    steps:\n" +
        "      - {action: log, message: tick}\n      - {action: wait, ms: 20}\n  - {action: wait, ms: 5}\n  - {action: log, message: never}\n",
    );
    await openThroughDialog(file, "name: endless");
    // Validation follows the text a moment behind it.
    await waitInPage(
      () => document.querySelector('[data-testid="scenario-status"]').textContent === "✓ 유효한 시나리오 · 5개 단계",
      "the loop to validate",
    );
    assert.equal((await runner()).preset, "Modbus RTU · 프리셋: E2E RTU");

    await click('[data-testid="run-scenario"]');
    await waitInPage(
      // The run log is windowed and follows its tail, so the fifth turn's line
      // may already be out of view when this looks: any turn from the fifth on.
      () =>
        [...document.querySelectorAll('[data-testid="run-log-line"]')].some(
          (l) => Number((/· 반복 (\d+)\/∞$/.exec(l.textContent) ?? [])[1]) >= 5,
        ),
      "a few turns",
    );
    const during = await runner();
    assert.equal(during.running, true);
    assert.equal(during.rows[0].badge, "실행중");
    await click('[data-testid="abort-scenario"]');
    await waitInPage(() => !!document.querySelector('[data-testid="run-result"]'), "the aborted run to end");
    const done = await runner();
    assert.ok(done.result.includes("중단됨"), done.result.join());
    // The loop ends as failed; what follows it never ran. (Its own wait may be
    // cut short, a success, or not yet begun, skipped.)
    assert.deepEqual([done.rows[0].badge, done.rows[0].detail], ["실패", "∞회 반복"]);
    assert.deepEqual(done.rows.slice(3).map((r) => r.badge), ["건너뜀", "건너뜀"]);
    assert.match(done.log.at(-1), /^■ 완료 \(\d+ ms\) — 성공 \d+ · 실패 1 · 건너뜀 [23] · 중단됨$/);
  });

  test("an abort during a wait marks the wait aborted with its own line, never done; a changed plan waits again", async () => {
    // Typed keys carry no line ends here: the text goes in as one insertion, with its input event.
    const putText = (t) =>
      s.run((value) => {
        const el = document.querySelector('[data-testid="scenario-text"]');
        el.focus();
        el.select();
        document.execCommand("insertText", false, value);
      }, t);
    await showView("script");
    const text = "name: pause\nprotocol: modbus_rtu\nsteps:\n  - {action: log, message: before}\n  - {action: wait, ms: 60000}\n  - {action: log, message: after}\n";
    await putText(text);
    await waitInPage(() => document.querySelector('[data-testid="scenario-status"]').textContent === "✓ 유효한 시나리오 · 3개 단계", "the plan");
    await click('[data-testid="run-scenario"]');
    await waitInPage(() => document.querySelectorAll('[data-testid="plan-row"]')[1]?.dataset.status === "running", "the wait to start");
    await click('[data-testid="abort-scenario"]');
    await waitInPage(() => !!document.querySelector('[data-testid="run-result"]'), "the aborted run to end");
    const done = await runner();
    assert.deepEqual(done.rows.map((r) => [r.status, r.badge]), [["success", "성공"], ["aborted", "중단됨"], ["skipped", "건너뜀"]]);
    assert.match(done.rows[1].detail, /^60000 ms 대기 중 중단 \(\d+ ms 경과\)$/);
    assert.deepEqual(done.result, ["성공 1", "건너뜀 1", "중단됨"]);
    assert.ok(done.log.some((l) => /^■ 대기 · 60000 ms — 60000 ms 대기 중 중단 \(\d+ ms 경과\)$/.test(l)), done.log.join("\n"));
    assert.ok(!done.log.some((l) => l.includes("대기 완료")), done.log.join("\n"));

    // Another step before them: every row waits for its own run.
    await putText(text.replace("steps:\n", "steps:\n  - {action: log, message: first}\n"));
    await waitInPage(() => document.querySelector('[data-testid="scenario-status"]').textContent === "✓ 유효한 시나리오 · 4개 단계", "the new plan");
    assert.deepEqual((await runner()).rows.map((r) => r.badge), ["대기", "대기", "대기", "대기"]);
  });
});
