// The protocol pages in the real window: connecting and refusals, the
// communication log with its filters, display modes and CSV export, the
// statistics, the Modbus TCP server against mbpoll, and the connection
// settings across a restart.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import * as page from "./page.mjs";
import { Driver, freePort } from "./webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let driver;
let s;

before(async () => {
  driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  s = await openWindow();
});

after(async () => {
  try {
    if (s) await s.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
});

const openWindow = () => page.openWindow(driver);

const invoke = (cmd, args) => s.run((c, a) => window.__OSTRADA__.invoke(c, a), cmd, args ?? null);

// The page helpers on this file's session.
const waitInPage = (predicate, what, timeoutMs) => page.waitInPage(s, predicate, what, timeoutMs);
const textOf = (css) => page.textOf(s, css);
const valueOf = async (css) => (await s.run((c) => document.querySelector(c)?.value ?? null, css)).value;
const click = (css) => page.click(s, css);
const clickText = (css, text) => page.clickText(s, css, text);

// Replaces a field's text: emptied, then typed key by key (the typing is what
// the page sees as the operator's change).
async function type(css, text) {
  const el = await s.find(css);
  await s.request("POST", `/element/${el}/clear`, {});
  await s.request("POST", `/element/${el}/value`, { text });
  const now = await valueOf(css);
  assert.equal(now, text, `typing into ${css}`);
}

async function showView(id) {
  await click(`nav button[data-view="${id}"]`);
  await waitInPage(new Function(`return () => !!document.querySelector('[data-testid="page-${id}"]')`)(), id);
}

const connectionState = () => textOf('[data-testid="connection-state"]');
const logCount = () => textOf('[data-testid="log-count"]');
const rowTags = async () =>
  (await s.run(() => [...document.querySelectorAll("[data-direction]")].map((r) => r.children[1].textContent))).value;
const rowData = async () =>
  (await s.run(() => [...document.querySelectorAll('[data-direction] [data-role="data"]')].map((d) => d.textContent)))
    .value;
// The statistics are drawn on the frame after the log rows they count, so
// they are read a few frames after the rows have been seen.
const statTiles = async () =>
  (
    await s.run(async () => {
      for (let i = 0; i < 4; i++) await new Promise((r) => requestAnimationFrame(r));
      return Object.fromEntries(
        [...document.querySelectorAll('[data-testid="stats-counts"] span:first-child')].map((l) => [
          l.textContent,
          l.nextElementSibling.textContent,
        ]),
      );
    })
  ).value;

async function emitLog(sessionId, entries) {
  await s.run(
    async (id, list) => {
      for (const e of list)
        await window.__OSTRADA__.emit("comm-log", {
          sessionId: id,
          direction: e.direction,
          hex: e.hex ?? null,
          message: e.message ?? null,
          timestampMs: e.timestampMs,
          elapsedMs: e.elapsedMs ?? null,
        });
    },
    sessionId,
    entries,
  );
}

function run(cmd, args, timeoutMs = 10000) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (b) => (out += b));
    child.stderr.on("data", (b) => (out += b));
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.on("close", (code) => {
      clearTimeout(timer);
      resolve({ code, out });
    });
  });
}

async function tcpServerMode(port, unitId) {
  await showView("modbus_tcp");
  await clickText('[role="tab"]', "Server 시뮬레이터");
  await type("#modbus_tcp-bind-host", "127.0.0.1");
  await type("#modbus_tcp-server-port", String(port));
  await type("#modbus_tcp-unit-id", String(unitId));
}

describe("connecting", () => {
  test("a configuration the back end refuses leaves the page not connected", async () => {
    const port = await freePort();
    await tcpServerMode(port, 300);
    await clickText("button", "연결");
    await waitInPage(
      () =>
        document.querySelector('[data-testid="connection-state"]').textContent === "연결 안됨" &&
        [...document.querySelectorAll("button")].some((b) => b.textContent === "연결" && !b.disabled),
      "the refused connect to settle",
    );
    assert.equal(await textOf('[data-testid="status-state"]'), "연결 끊김");
    // The same configuration straight through the bridge: refused by the reader.
    const direct = await invoke("connect_session", {
      sessionId: "modbus_tcp",
      config: { kind: "modbusTcpServer", bindHost: "127.0.0.1", port, unitId: 300 },
    });
    assert.equal(direct.rejected, "invalid args `config` for command `connect_session`: invalid value: integer `300`, expected u8 at `unitId`");
  });
});

describe("communication log", () => {
  test("rows, filters, display modes, statistics and the CSV export", async () => {
    await showView("modbus_tcp");
    await click('button[aria-label="로그 지우기"]');
    await click('button[aria-label="통계 초기화"]');
    const t = new Date(2025, 2, 1, 14, 30, 5, 7).getTime();
    await emitLog("modbus_tcp", [
      { direction: "tx", hex: "0241", timestampMs: t },
      { direction: "rx", hex: "00FF", elapsedMs: 2.5, timestampMs: t + 3 },
      { direction: "info", message: "재시도 1/3: 응답 시간 초과", timestampMs: t + 4 },
      { direction: "error", message: "프레임 오류: a, b", timestampMs: t + 5 },
    ]);
    await waitInPage(() => document.querySelector('[data-testid="log-count"]').textContent === "4줄", "four rows");
    assert.deepEqual(await rowTags(), ["TX", "RX", "INF", "ERR"]);
    assert.deepEqual(await rowData(), ["02 41", "00 FF", "재시도 1/3: 응답 시간 초과", "프레임 오류: a, b"]);
    assert.deepEqual(await statTiles(), { TX: "1", RX: "1", ERR: "1" });

    await clickText('[role="tab"]', "Mixed");
    assert.deepEqual((await rowData()).slice(0, 2), ["02 41   <STX>A", "00 FF   ··"]);
    await clickText('[role="tab"]', "ASCII");
    assert.deepEqual((await rowData()).slice(0, 2), ["<STX>A", "··"]);
    await clickText('[role="tab"]', "HEX");

    await clickText('[role="tab"]', "RX");
    assert.deepEqual(await rowTags(), ["RX"]);
    assert.equal(await logCount(), "1줄");
    await clickText('[role="tab"]', "ERR");
    assert.deepEqual(await rowTags(), ["ERR"]);

    // The program runs with a home of its own and no download folder set up, so downloads land in that home.
    const downloads = driver.home;
    const before = new Set(readdirSync(downloads));
    await click('button[aria-label="CSV 내보내기"]');
    let name;
    for (let i = 0; i < 100 && !name; i++) {
      name = readdirSync(downloads).find((f) => !before.has(f) && f.endsWith(".csv"));
      if (!name) await sleep(50);
    }
    assert.match(name ?? "", /^ostrada_modbus_tcp_\d{8}_\d{6}\.csv$/);
    await sleep(200); // the file is complete once its size settles
    const bytes = readFileSync(join(downloads, name));
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.equal(bytes.subarray(3).toString("utf8"), 'time,direction,data,elapsedMs\r\n14:30:05.012,error,"프레임 오류: a, b",');
    // The window says where the file went, and leaves nothing running while it does.
    const notice = await waitInPage(() => {
      const n = document.querySelector('[data-testid="download-notice"]');
      return n?.dataset.state === "done" && { path: n.querySelector('[data-testid="download-path"]').textContent, running: n.getAnimations({ subtree: true }).length };
    }, "the download notice");
    assert.deepEqual(notice, { path: join(downloads, name), running: 0 });

    await clickText('[role="tab"]', "TX");
    await clickText('[role="tab"]', "ALL");
    await click('button[aria-label="로그 지우기"]');
    await waitInPage(() => document.querySelector('[data-testid="log-count"]').textContent === "0줄", "a cleared log");
    assert.equal((await s.run(() => document.querySelector('button[aria-label="CSV 내보내기"]').disabled)).value, true);
    assert.deepEqual(await statTiles(), { TX: "1", RX: "1", ERR: "1" }, "clearing keeps the statistics");
  });
});

describe("Modbus TCP server", () => {
  test("answers mbpoll, logs every frame and counts its clients", async () => {
    const port = await freePort();
    await tcpServerMode(port, 1);
    await click('button[aria-label="로그 지우기"]');
    await click('button[aria-label="통계 초기화"]');
    await clickText("button", "연결");
    await waitInPage(() => document.querySelector('[data-testid="connection-state"]').textContent === "수신 대기 중", "listening");
    assert.equal(await textOf('[data-testid="status-state"]'), "수신 대기");

    const mb = (...args) => run("mbpoll", ["-m", "tcp", "-p", String(port), "-a", "1", "-1", ...args, "127.0.0.1"]);
    const read = await mb("-t", "4", "-r", "1", "-c", "5");
    assert.equal(read.code, 0, read.out);
    assert.match(read.out, /\[1\]:\s+0\b/);
    const write = await run("mbpoll", ["-m", "tcp", "-p", String(port), "-a", "1", "-1", "-t", "4", "-r", "2", "127.0.0.1", "1234"]);
    assert.equal(write.code, 0, write.out);
    const back = await mb("-t", "4", "-r", "2", "-c", "1");
    assert.match(back.out, /\[2\]:\s+1234\b/);

    await waitInPage(() => parseInt(document.querySelector('[data-testid="log-count"]').textContent, 10) >= 6, "six frames", 10000);
    assert.deepEqual(await rowTags(), ["RX", "TX", "RX", "TX", "RX", "TX"]);
    assert.deepEqual(await statTiles(), { TX: "3", RX: "3", ERR: "0" });

    // A client that stays connected shows in the status bar and the notice.
    const sock = connect(port, "127.0.0.1");
    await new Promise((r) => sock.once("connect", r));
    try {
      await waitInPage(() => document.querySelector('[data-testid="status-clients"]')?.textContent === "클라이언트 1", "one client");
      assert.ok((await textOf('[data-testid="page-modbus_tcp"]')).includes("시뮬레이터 모드 · 접속 1"));
    } finally {
      sock.destroy();
    }
    await waitInPage(() => !document.querySelector('[data-testid="status-clients"]'), "the client gone", 3000);

    await clickText("button", "연결 해제");
    await waitInPage(() => document.querySelector('[data-testid="connection-state"]').textContent === "연결 안됨", "disconnected");
  });
});

describe("restart", () => {
  test("the connection settings survive a restart; the session state does not", async () => {
    await showView("modbus_tcp");
    await clickText('[role="tab"]', "Client");
    await type("#modbus_tcp-host", "10.9.8.7");
    await type("#modbus_tcp-port", "5021");
    await type("#modbus_tcp-timeout", "250");
    await type("#modbus_tcp-unit-id", "4");
    await clickText('[role="tab"]', "RTU over TCP");
    await showView("modbus_rtu");
    await type("#modbus_rtu-retries", "0");
    await clickText('[role="tab"]', "Slave 시뮬레이터");
    await type("#modbus_rtu-unit-id", "17");

    await s.close();
    s = await openWindow();

    await showView("modbus_rtu");
    assert.equal(await valueOf("#modbus_rtu-unit-id"), "17");
    assert.equal(await textOf('[data-testid="status-summary"]'), "Slave · — · 19200 8N1 · Unit 17");
    await clickText('[role="tab"]', "Master");
    assert.equal(await valueOf("#modbus_rtu-retries"), "0");
    await showView("modbus_tcp");
    assert.equal(await valueOf("#modbus_tcp-host"), "10.9.8.7");
    assert.equal(await valueOf("#modbus_tcp-port"), "5021");
    assert.equal(await valueOf("#modbus_tcp-timeout"), "250");
    const selected = await s.run(() => [...document.querySelectorAll('[role="tab"][aria-selected="true"]')].map((e) => e.textContent));
    assert.ok(selected.value.includes("RTU over TCP"), JSON.stringify(selected.value));
    assert.equal(await connectionState(), "연결 안됨");
    assert.equal(await textOf('[data-testid="status-summary"]'), "Client · 10.9.8.7:5021 · Unit 4");
  });
});

describe("downloads", () => {
  test("a download into a folder that takes no file says why, and leaves nothing behind", async () => {
    // sysfs takes no new file, not even from root: the operator's download folder points there.
    const dirs = join(driver.home, ".config", "user-dirs.dirs");
    mkdirSync(join(driver.home, ".config"), { recursive: true });
    writeFileSync(dirs, 'XDG_DOWNLOAD_DIR="/sys"\n');
    try {
      await s.close();
      s = await openWindow();
      await showView("modbus_tcp");
      await emitLog("modbus_tcp", [{ direction: "tx", hex: "0103", timestampMs: Date.now() }]);
      await waitInPage(() => document.querySelector('[data-testid="log-count"]')?.textContent !== "0줄", "a row");
      const before = readdirSync(driver.home);
      await click('button[aria-label="CSV 내보내기"]');
      const failed = await waitInPage(() => {
        const n = document.querySelector('[data-testid="download-notice"]');
        return (
          n?.dataset.state === "failed" && {
            role: n.getAttribute("role"),
            path: n.querySelector('[data-testid="download-path"]').textContent,
            error: n.querySelector('[data-testid="download-error"]').textContent,
          }
        );
      }, "the failed download's notice");
      assert.equal(failed.role, "alert");
      assert.match(failed.path, /^\/sys\/ostrada_modbus_tcp_\d{8}_\d{6}\.csv$/);
      assert.match(failed.error, /denied/i);
      assert.deepEqual(readdirSync(driver.home), before, "nothing went elsewhere instead");
      // Dismissed by hand before its time.
      await click('[data-testid="download-notice"] button');
      await waitInPage(() => !document.querySelector('[data-testid="download-notice"]'), "the notice gone");
    } finally {
      rmSync(dirs, { force: true });
    }
  });
});
