// The three protocol pages as workbenches in the real window, against peers
// that this program did not write: the Modbus TCP client page against a
// pymodbus server (reads in both word orders through a preset's symbols,
// writes read back from the peer's own datastore, an exception and a
// time-out, the Watch), the Modbus RTU master page against a libmodbus slave
// on a socat pseudo-terminal pair, and the LS Cnet master page against this
// program's own Cnet slave and against a scripted peer that answers a NAK.
import assert from "node:assert/strict";
import { closeSync, constants, existsSync, mkdirSync, mkdtempSync, openSync, readSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { Driver, freePort } from "./webdriver.mjs";
import { choose, click, clickText, openWindow, showView, sleep, startProcess, textOf, type, waitInPage } from "./page.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");
const here = dirname(fileURLToPath(import.meta.url));
const source = join(here, "..", "..");
const build = process.env.OSTRADA_BUILD_DIR ?? join(source, "build");
const PYTHON = "/usr/bin/python3";

let driver;
let s;
const stopAtEnd = [];
const work = mkdtempSync(join(tmpdir(), "ostrada-wb-"));

const preset = (name, wordOrder, symbols) => ({
  presetName: name,
  manufacturer: "",
  description: "",
  version: "1.0",
  protocol: "modbus_tcp",
  addressBase: "protocol",
  wordOrder,
  connection: { host: "127.0.0.1", port: 502, unitId: 1, timeoutMs: 1000 },
  symbols,
});
const sym = (name, address, functionCode, dataType, count, scale, unit, watch) => ({
  name, address, functionCode, dataType, count, scale, unit, watch,
});

before(async () => {
  driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  // Presets in the folder before the window opens: the page loads them at start-up.
  const presets = join(driver.dataHome, "dev.ostrada.app", "presets");
  mkdirSync(presets, { recursive: true });
  writeFileSync(
    join(presets, "e2e_big.json"),
    JSON.stringify(
      preset("E2E Big", "big", [
        sym("Temp", 0, 3, "uint16", 1, 0.1, "°C", true),
        sym("Pair", 10, 3, "float32", 2, 1, "", true),
        sym("Coils", 0, 1, "bool", 3, 1, "", true),
        sym("I32", 2, 3, "int32", 1, 1, "", false),
        sym("F32", 4, 3, "float32", 1, 1, "bar", false),
      ]),
    ),
  );
  writeFileSync(
    join(presets, "e2e_little.json"),
    JSON.stringify(
      preset("E2E Little", "little", [sym("I32", 8, 3, "int32", 1, 1, "", false), sym("F32", 6, 3, "float32", 1, 1, "bar", false)]),
    ),
  );
  // No addressBase: the Preset Manager shows it as "plc", and so must every screen read it.
  const { addressBase: _, ...noBase } = preset("E2E No Base", "big", [sym("Temp", 40001, 3, "uint16", 1, 0.1, "°C", true)]);
  writeFileSync(join(presets, "e2e_no_base.json"), JSON.stringify(noBase));
  s = await openWindow(driver);
});

after(async () => {
  for (const p of stopAtEnd) p.stop();
  try {
    if (s) await s.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
  rmSync(work, { recursive: true, force: true });
});

const result = () => textOf(s, '[data-testid="request-result"]');
const logCount = async () => parseInt((await textOf(s, '[data-testid="log-count"]')) ?? "0", 10);
const state = () => textOf(s, '[data-testid="connection-state"]');

// Presses "단발 송신" and waits for the result line to read as expected.
async function send(expected, what) {
  const before = await logCount();
  await click(s, '[data-testid="request-send"]');
  await waitInPage(
    s,
    new Function(`return () => parseInt(document.querySelector('[data-testid="log-count"]').textContent, 10) >= ${before + 2}`)(),
    `the frames of ${what}`,
    8000,
  );
  const src = expected.source.replace(/\\/g, "\\\\").replace(/'/g, "\\'");
  await waitInPage(
    s,
    new Function(`return () => new RegExp('${src}').test(document.querySelector('[data-testid="request-result"]')?.textContent ?? "")`)(),
    `${what}: ${expected}`,
    8000,
  ).catch(async (e) => {
    throw new Error(`${e.message}; the result reads ${JSON.stringify(await result())}`);
  });
  return result();
}

async function connect(expectState) {
  await clickText(s, "button", "연결");
  await waitInPage(
    s,
    new Function(`return () => document.querySelector('[data-testid="connection-state"]').textContent === ${JSON.stringify(expectState)}`)(),
    expectState,
    8000,
  ).catch(async (e) => {
    throw new Error(`${e.message}; detail: ${await textOf(s, '[data-testid="connection-detail"]')}`);
  });
}

async function disconnect() {
  await clickText(s, "button", "연결 해제");
  await waitInPage(s, () => document.querySelector('[data-testid="connection-state"]').textContent === "연결 안됨", "disconnected");
}

// The pymodbus peer and its datastore, asked over its stdin.
function modbusPeer(port) {
  const p = startProcess(PYTHON, [join(source, "tests/peers/pymodbus_workbench_server.py"), String(port)], { stdin: "pipe" });
  stopAtEnd.push(p);
  p.ask = async (line) => {
    const n = p.lines.length;
    p.child.stdin.write(`${line}\n`);
    for (let i = 0; i < 200 && p.lines.length <= n; i++) await sleep(20);
    return p.lines[n];
  };
  return p;
}

async function clientPage(port, timeoutMs = 1000) {
  await showView(s, "modbus_tcp");
  await clickText(s, '[role="tab"]', "Client");
  await type(s, "#modbus_tcp-host", "127.0.0.1");
  await type(s, "#modbus_tcp-port", String(port));
  await type(s, "#modbus_tcp-timeout", String(timeoutMs));
  await type(s, "#modbus_tcp-unit-id", "1");
}

const choosePreset = (protocol, name) => choose(s, `[data-testid="preset-picker-${protocol}"] [role="combobox"]`, name);

async function request(prefix, { fn, address, type: dataType, count, values }) {
  if (fn) await choose(s, `#${prefix}-req-function`, fn);
  if (address !== undefined) await type(s, `#${prefix}-req-address`, String(address));
  if (dataType) await choose(s, `#${prefix}-req-type`, dataType);
  if (count !== undefined) await type(s, `#${prefix}-req-count`, String(count));
  if (values !== undefined) await type(s, `#${prefix}-req-values`, values);
}

describe("connecting", () => {
  test("a refused connect shows why, until the next connect", async () => {
    const closed = await freePort();
    await clientPage(closed);
    await clickText(s, "button", "연결");
    const detail = await waitInPage(
      s,
      () => document.querySelector('[data-testid="connection-detail"]')?.textContent,
      "the refusal",
      8000,
    );
    assert.match(detail, new RegExp(`127\\.0\\.0\\.1:${closed} \\(Connection refused`));
    assert.equal(await state(), "연결 안됨");

    // A server on port 0 is refused by the configuration reader, with its reason.
    await clickText(s, '[role="tab"]', "Server 시뮬레이터");
    await type(s, "#modbus_tcp-bind-host", "127.0.0.1");
    await type(s, "#modbus_tcp-server-port", "0");
    await clickText(s, "button", "연결");
    await waitInPage(s, () => /port 0/.test(document.querySelector('[data-testid="connection-detail"]')?.textContent ?? ""), "the port-0 refusal");
    // Letters never get into a number field.
    await s.request("POST", `/element/${await s.find("#modbus_tcp-server-port")}/value`, { text: "x5" });
    assert.equal((await s.run(() => document.querySelector("#modbus_tcp-server-port").value)).value, "05");
    await clickText(s, '[role="tab"]', "Client");
  });
});

describe("Modbus TCP client against pymodbus", () => {
  let peer;
  let port;
  before(async () => {
    port = await freePort();
    peer = modbusPeer(port);
    await peer.waitLine(/^ready$/);
    await clientPage(port);
    await connect("연결됨");
    assert.equal(await textOf(s, '[data-testid="connection-detail"]'), null, "a connect clears the old refusal");
  });
  after(async () => {
    await disconnect().catch(() => undefined);
    peer.stop();
  });

  test("reads through the symbols of a preset in both word orders, scaled and with units", async () => {
    await choosePreset("modbus_tcp", "E2E Big");
    await choose(s, "#modbus_tcp-req-symbol", "Temp");
    assert.equal((await s.run(() => document.querySelector("#modbus_tcp-req-address").value)).value, "0");
    assert.match(await send(/^21\.5 °C {2}· {2}/, "Temp"), /ms$/);
    await choose(s, "#modbus_tcp-req-symbol", "I32");
    await send(/^-123456 {2}·/, "int32 big");
    await choose(s, "#modbus_tcp-req-symbol", "F32");
    await send(/^12\.5 bar {2}·/, "float32 big");
    await choose(s, "#modbus_tcp-req-symbol", "Pair");
    await send(/^1\.5, 2\.5 {2}·/, "two float32 values");
    // The same registers read without a symbol, as plain uint16.
    await choose(s, "#modbus_tcp-req-symbol", "직접 입력");
    await request("modbus_tcp", { address: 2, type: "uint16", count: 4 });
    assert.match((await textOf(s, '[data-testid="page-modbus_tcp"]')) ?? "", /프로토콜 #2/);
    await send(/^65534, 7616, 16712, 0 {2}·/, "uint16 x4");

    await choosePreset("modbus_tcp", "E2E Little");
    await choose(s, "#modbus_tcp-req-symbol", "I32");
    await send(/^-123456 {2}·/, "int32 little");
    await choose(s, "#modbus_tcp-req-symbol", "F32");
    await send(/^12\.5 bar {2}·/, "float32 little");

    // Input registers, coils and discrete inputs.
    await choosePreset("modbus_tcp", "선택 안 함");
    await request("modbus_tcp", { fn: "0x04 Read Input Registers", address: 0, type: "uint16", count: 1 });
    await send(/^1234 {2}·/, "FC4");
    await request("modbus_tcp", { fn: "0x01 Read Coils", address: 0, count: 4 });
    await send(/^1 0 1 1 {2}·/, "FC1");
    await request("modbus_tcp", { fn: "0x02 Read Discrete Inputs", address: 0, count: 4 });
    await send(/^0 1 1 0 {2}·/, "FC2");
  });

  test("writes land in the peer's datastore", async () => {
    await request("modbus_tcp", { fn: "0x06 Write Single Register", address: 20, type: "uint16", values: "777" });
    await send(/^쓰기 완료 {2}· {2}/, "FC6");
    assert.equal(await peer.ask("get hr 20 1"), "777");
    await request("modbus_tcp", { fn: "0x10 Write Multiple Registers", address: 22, type: "uint32", values: "100000, 7" });
    await send(/^쓰기 완료/, "FC16");
    assert.equal(await peer.ask("get hr 22 4"), "1 34464 0 7");
    await request("modbus_tcp", { fn: "0x05 Write Single Coil", address: 30, values: "1" });
    await send(/^쓰기 완료/, "FC5");
    await request("modbus_tcp", { fn: "0x0F Write Multiple Coils", address: 40, values: "1,0 1" });
    await send(/^쓰기 완료/, "FC15");
    assert.equal(await peer.ask("get co 30 1"), "1");
    assert.equal(await peer.ask("get co 40 3"), "1 0 1");
    // Nothing typed: nothing sent.
    await type(s, "#modbus_tcp-req-values", "");
    const before = await logCount();
    await click(s, '[data-testid="request-send"]');
    await waitInPage(s, () => document.querySelector('[data-testid="request-result"]').textContent === "값을 입력하세요", "the missing values").catch(
      async (e) => {
        throw new Error(`${e.message}: ${await result()} / ${JSON.stringify(await s.run(() => document.querySelector("#modbus_tcp-req-values").value))}`);
      },
    );
    await sleep(300);
    assert.equal(await logCount(), before);
  });

  test("an exception reply shows as its text", async () => {
    await request("modbus_tcp", { fn: "0x03 Read Holding Registers", address: 500, type: "uint16", count: 1 });
    const text = await send(/Modbus 예외/, "an illegal address");
    assert.equal((await s.run(() => document.querySelector('[data-testid="request-result"]').dataset.tone)).value, "danger");
    assert.match(text, /0x02/);
  });

  test("the repeat timer sends on its own and stops when switched off", async () => {
    await request("modbus_tcp", { fn: "0x03 Read Holding Registers", address: 0, type: "uint16", count: 1 });
    await type(s, "#modbus_tcp-req-interval", "100", { commit: true });
    const before = await logCount();
    await click(s, "#modbus_tcp-req-repeat");
    await waitInPage(
      s,
      new Function(`return () => parseInt(document.querySelector('[data-testid="log-count"]').textContent, 10) >= ${before + 10}`)(),
      "five repeated requests",
    );
    await click(s, "#modbus_tcp-req-repeat");
    // A request already in flight when the switch goes off still ends and is drawn, later on a
    // loaded machine; a timer that kept running at 100 ms would never let the count settle.
    let stopped = await logCount();
    for (const deadline = Date.now() + 5000; ; ) {
      await sleep(400);
      const now = await logCount();
      if (now === stopped) break;
      assert.ok(Date.now() < deadline, "the log never stopped growing after the repeat was switched off");
      stopped = now;
    }
    await sleep(600);
    assert.equal(await logCount(), stopped);
  });

  test("the Watch: a change moves the old value under 이전값 and flashes; pause, resume and reconnect", async () => {
    await choosePreset("modbus_tcp", "E2E Big");
    const cell = (name, which) =>
      s.run((n, w) => document.querySelector(`[data-watch-row="${n}"] [data-cell="${w}"]`)?.textContent ?? null, name, which).then((r) => r.value);
    await waitInPage(s, () => document.querySelector('[data-watch-row="Temp"] [data-cell="current"]')?.textContent === "21.5 °C", "the first reading");
    assert.equal(await cell("Temp", "previous"), "—");
    assert.equal(await cell("Temp", "time"), "—");
    assert.equal(await cell("Pair", "current"), "1.5 …");
    assert.equal(await cell("Coils", "current"), "1 …");
    assert.equal((await s.run(() => document.querySelector('[data-watch-row="Temp"]').className)).value.includes("watch-changed"), false);
    await click(s, '[data-watch-row="Pair"] td');
    const elements = await s.run(() =>
      [...document.querySelectorAll("[data-watch-element]")].map((r) => [...r.children].slice(0, 3).map((c) => c.textContent)),
    );
    assert.deepEqual(elements.value, [
      ["Pair[0]", "10", "1.5"],
      ["Pair[1]", "12", "2.5"],
    ]);

    assert.equal(await peer.ask("set hr 0 230"), "ok");
    await waitInPage(s, () => document.querySelector('[data-watch-row="Temp"] [data-cell="current"]')?.textContent === "23 °C", "the changed value", 6000);
    assert.equal(await cell("Temp", "previous"), "21.5 °C");
    assert.match(await cell("Temp", "time"), /^\d\d:\d\d:\d\d\.\d{3}$/);
    const flash = await s.run(() => {
      const row = document.querySelector('[data-watch-row="Temp"]');
      return { changed: row.classList.contains("watch-changed"), animations: row.getAnimations().map((a) => a.animationName) };
    });
    assert.equal(flash.value.changed, true);
    assert.deepEqual(flash.value.animations, ["watch-flash"]);
    assert.equal((await s.run(() => document.querySelector('[data-watch-row="Pair"]').className)).value.includes("watch-changed"), false);

    // Paused: no request goes out; resumed: one cycle at once.
    await click(s, 'button[aria-label="감시 일시정지"]');
    await sleep(300);
    const paused = await logCount();
    await sleep(2200);
    assert.equal(await logCount(), paused);
    assert.equal(await cell("Temp", "current"), "23 °C");
    await click(s, 'button[aria-label="감시 재개"]');
    await waitInPage(
      s,
      new Function(`return () => parseInt(document.querySelector('[data-testid="log-count"]').textContent, 10) >= ${paused + 6}`)(),
      "a cycle after resuming",
    );

    // Disconnected, the values stay; connected again, the first reading is compared with them.
    await disconnect();
    assert.equal(await cell("Temp", "current"), "23 °C");
    assert.equal(await peer.ask("set hr 0 250"), "ok");
    await connect("연결됨");
    await waitInPage(s, () => document.querySelector('[data-watch-row="Temp"] [data-cell="current"]')?.textContent === "25 °C", "the reading after the reconnect", 6000);
    assert.equal(await cell("Temp", "previous"), "23 °C");
    await choosePreset("modbus_tcp", "선택 안 함");
    await waitInPage(s, () => document.body.textContent.includes("감시할 심볼이 없습니다"), "the empty notice");
  });

  test("a preset without addressBase is read in PLC notation by the request panel and the Watch", async () => {
    assert.equal(await peer.ask("set hr 0 215"), "ok");
    await choosePreset("modbus_tcp", "E2E No Base");
    await choose(s, "#modbus_tcp-req-symbol", "Temp");
    await send(/^21\.5 °C {2}·/, "Temp at 40001 through the request panel");
    await waitInPage(
      s,
      () => document.querySelector('[data-watch-row="Temp"] [data-cell="current"]')?.textContent === "21.5 °C",
      "the Watch reading 40001 as holding register 0",
    );
    await choosePreset("modbus_tcp", "선택 안 함");
  });
});

describe("Modbus TCP client against a silent listener", () => {
  test("a time-out shows as its text", async () => {
    const silent = createServer((sock) => sock.on("error", () => undefined));
    await new Promise((r) => silent.listen(0, "127.0.0.1", r));
    try {
      await clientPage(silent.address().port, 300);
      await connect("연결됨");
      await request("modbus_tcp", { fn: "0x03 Read Holding Registers", address: 0, type: "uint16", count: 1 });
      const before = await logCount();
      await click(s, '[data-testid="request-send"]');
      await waitInPage(s, () => /시간이 초과/.test(document.querySelector('[data-testid="request-result"]')?.textContent ?? ""), "the time-out", 8000);
      assert.ok((await logCount()) > before);
      await disconnect();
    } finally {
      silent.close();
    }
  });
});

// A socat pseudo-terminal pair; resolves once both links exist.
async function ptyPair(name) {
  const a = join(work, `${name}-a`);
  const b = join(work, `${name}-b`);
  const p = startProcess("socat", ["-d", "-d", `pty,raw,echo=0,link=${a}`, `pty,raw,echo=0,link=${b}`]);
  stopAtEnd.push(p);
  for (let i = 0; i < 200 && !(existsSync(a) && existsSync(b)); i++) await sleep(20);
  assert.ok(existsSync(a) && existsSync(b), `socat links: ${p.lines.join(" | ")}`);
  return { a, b, p };
}

describe("Modbus RTU master against a libmodbus slave", () => {
  test("the typed pty path connects and requests are answered", async () => {
    const pair = await ptyPair("rtu");
    const slave = startProcess(join(build, "peers/peer_modbus_rtu_slave"), [pair.b]);
    stopAtEnd.push(slave);
    try {
      await slave.waitLine(/^ready$/);
      await showView(s, "modbus_rtu");
      await clickText(s, '[role="tab"]', "Master");
      await type(s, "#modbus_rtu-port", pair.a);
      await type(s, "#modbus_rtu-unit-id", "1");
      await type(s, "#modbus_rtu-timeout", "1000");
      await connect("연결됨");
      await request("modbus_rtu", { fn: "0x03 Read Holding Registers", address: 0, type: "uint16", count: 2 });
      await send(/^4096, 4097 {2}·/, "FC3 over RTU");
      await request("modbus_rtu", { fn: "0x06 Write Single Register", address: 5, values: "4242" });
      await send(/^쓰기 완료/, "FC6 over RTU");
      await request("modbus_rtu", { fn: "0x03 Read Holding Registers", address: 5, count: 1 });
      await send(/^4242 {2}·/, "the register read back");
      await disconnect();
    } finally {
      slave.stop();
      pair.p.stop();
    }
  });
});

// The program's own back end without a window, holding a Cnet slave on a pty.
function driverSlave(port) {
  const d = startProcess(join(build, "ostrada-driver"), [], { stdin: "pipe" });
  stopAtEnd.push(d);
  let id = 0;
  d.call = async (cmd, args) => {
    const n = ++id;
    d.child.stdin.write(`${JSON.stringify({ id: n, cmd, args })}\n`);
    const line = await d.waitLine(new RegExp(`^\\{"id":${n},`));
    const answer = JSON.parse(line);
    if ("error" in answer) throw new Error(`${cmd}: ${JSON.stringify(answer.error)}`);
    return answer.ok;
  };
  d.open = () =>
    d.call("connect_session", {
      sessionId: "slave",
      config: { kind: "cnetSlave", serial: { port, baudRate: 38400, dataBits: 8, parity: "none", stopBits: 1 }, stationNo: 0, useBcc: true },
    });
  return d;
}

// A peer that answers every Cnet request from its pty by a script: reads get
// a NAK 1132, a monitor registration an ACK, its execution one data block.
function scriptedCnetPeer(path) {
  // Non-blocking, so that waiting for a request never stops the test's own event loop.
  const fd = openSync(path, constants.O_RDWR | constants.O_NONBLOCK | constants.O_NOCTTY);
  let stopped = false;
  const loop = (async () => {
    let pending = "";
    const buf = Buffer.alloc(256);
    while (!stopped) {
      let n = 0;
      try {
        n = readSync(fd, buf, 0, buf.length, null);
      } catch (e) {
        if (e.code !== "EAGAIN") break;
      }
      if (n <= 0) {
        await sleep(10);
        continue;
      }
      pending += buf.subarray(0, n).toString("latin1");
      const eot = pending.indexOf("\x04");
      if (eot < 0) continue;
      const frame = pending.slice(0, eot);
      pending = pending.slice(eot + 1);
      const start = frame.indexOf("\x05");
      const station = frame.slice(start + 1, start + 3);
      const command = frame[start + 3];
      const field = frame.slice(start + 4, start + 6); // the command type, or the monitor number
      let reply;
      if (/x/i.test(command)) reply = `\x06${station}${command}${field}\x03`;
      else if (/y/i.test(command)) reply = `\x06${station}${command}${field}01021234\x03`;
      else reply = `\x15${station}${command}${field}1132\x03`;
      // A lower-case letter asks for the BCC: the byte sum through the ETX.
      if (command >= "a" && command <= "z") {
        let sum = 0;
        for (const c of reply) sum = (sum + c.charCodeAt(0)) & 0xff;
        reply += sum.toString(16).toUpperCase().padStart(2, "0");
      }
      writeSync(fd, Buffer.from(reply, "latin1"));
    }
  })();
  return {
    stop: async () => {
      stopped = true;
      await loop.catch(() => undefined);
      closeSync(fd);
    },
  };
}

describe("LS Cnet master", () => {
  test("against this program's own Cnet slave: rSS of two devices, wSB and rSB", async () => {
    const pair = await ptyPair("cnet");
    const slave = driverSlave(pair.b);
    try {
      await slave.open();
      await slave.call("sim_write", { sessionId: "slave", space: "M", address: 0, value: 100 });
      await slave.call("sim_write", { sessionId: "slave", space: "M", address: 1, value: 255 });
      await showView(s, "ls_cnet");
      await clickText(s, '[role="tab"]', "Master");
      await type(s, "#ls_cnet-station", "0");
      await type(s, "#ls_cnet-port", pair.a);
      await connect("연결됨");

      await type(s, "#ls_cnet-req-devices", "%MW0, %mw1");
      await send(/^0064\(100\), 00FF\(255\) · /, "rSS");
      // A device the CPU type lacks disables sending and says why.
      await type(s, "#ls_cnet-req-devices", "%MW0 %QW1");
      assert.equal((await s.run(() => document.querySelector('[data-testid="request-send"]').disabled)).value, true);
      assert.match((await textOf(s, '[data-testid="page-ls_cnet"]')) ?? "", /%QW1: XGB에 없는 영역입니다: Q/);

      await choose(s, "#ls_cnet-req-command", "wSB · 연속 쓰기");
      await type(s, "#ls_cnet-req-devices", "%MW10");
      await type(s, "#ls_cnet-req-count", "3");
      await type(s, "#ls_cnet-req-values", "7 8");
      await click(s, '[data-testid="request-send"]');
      await waitInPage(s, () => document.querySelector('[data-testid="request-result"]')?.textContent === "3개의 값이 필요합니다", "too few values");
      await type(s, "#ls_cnet-req-values", "7 8 -1");
      await send(/^완료 · /, "wSB");
      assert.deepEqual(await slave.call("sim_read", { sessionId: "slave", space: "M", start: 10, count: 3 }), [7, 8, 65535]);

      await choose(s, "#ls_cnet-req-command", "rSB · 연속 읽기");
      await type(s, "#ls_cnet-req-count", "2");
      await send(/^00070008\(458760\) · /, "rSB");
      await disconnect();
    } finally {
      slave.stop();
      pair.p.stop();
    }
  });

  test("against a scripted peer: the NAK line, monitor registration and execution", async () => {
    const pair = await ptyPair("nak");
    const peer = scriptedCnetPeer(pair.b);
    try {
      await showView(s, "ls_cnet");
      await type(s, "#ls_cnet-port", pair.a);
      await click(s, "#ls_cnet-bcc");
      await connect("연결됨");
      await choose(s, "#ls_cnet-req-command", "rSS · 개별 읽기");
      await type(s, "#ls_cnet-req-devices", "%MW0");
      await send(/^NAK 1132 · 디바이스 타입 오류$/, "the NAK");
      assert.equal((await s.run(() => document.querySelector('[data-testid="request-result"]').dataset.tone)).value, "danger");

      await choose(s, "#ls_cnet-req-command", "모니터 등록");
      await type(s, "#ls_cnet-req-number", "32");
      await click(s, '[data-testid="request-send"]');
      await waitInPage(s, () => document.querySelector('[data-testid="request-result"]')?.textContent === "등록 번호는 0~31 입니다", "the registration range");
      await type(s, "#ls_cnet-req-number", "1");
      await type(s, "#ls_cnet-req-devices", "%MW0");
      await send(/^완료 · /, "the registration");
      await choose(s, "#ls_cnet-req-command", "모니터 실행");
      await type(s, "#ls_cnet-req-number", "32");
      await click(s, '[data-testid="request-send"]');
      await waitInPage(s, () => document.querySelector('[data-testid="request-result"]')?.textContent === "실행 번호는 0~31 입니다", "the execution range");
      await type(s, "#ls_cnet-req-number", "1");
      await send(/^1234\(4660\) · /, "the execution");
      await disconnect();
      await click(s, "#ls_cnet-bcc");
    } finally {
      await peer.stop();
      pair.p.stop();
    }
  });
});
