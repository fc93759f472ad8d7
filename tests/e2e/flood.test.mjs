// A fast peer against the window: the Modbus TCP page as a server under 64
// closed-loop libmodbus clients. The program and its web process stay within
// their memory bounds, a click is answered during the load, and the page's
// counts match what the peers got soon after the load ends.
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import * as page from "./page.mjs";
import { Driver, freePort } from "./webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");
const build = process.env.OSTRADA_BUILD_DIR ?? join(import.meta.dirname, "..", "..", "build");
const flood = join(build, "peers", "peer_modbus_tcp_flood");

const CLIENTS = 64;
const LOAD_SECONDS = 8;

let driver;
let s;

before(async () => {
  driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  s = await page.openWindow(driver);
});

after(async () => {
  try {
    if (s) await s.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
});

// The resident memory (MB) of the program WebKitWebDriver started and of its web processes.
function memory() {
  const procs = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      procs.set(Number(name), { ppid, comm });
    } catch {
      // gone meanwhile
    }
  }
  const below = [driver.proc.pid];
  for (let i = 0; i < below.length; i++) for (const [pid, p] of procs) if (p.ppid === below[i]) below.push(pid);
  const rss = (pid) => {
    try {
      return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
    } catch {
      return 0;
    }
  };
  let program = 0;
  let web = 0;
  for (const pid of below) {
    const { comm } = procs.get(pid) ?? {};
    if (comm === "ostrada") program += rss(pid);
    else if (comm?.startsWith("WebKitWebProces")) web += rss(pid);
  }
  return { program, web };
}

const tiles = async () =>
  (
    await s.run(() =>
      Object.fromEntries(
        [...document.querySelectorAll('[data-testid="stats-counts"] span:first-child')].map((l) => [
          l.textContent,
          Number(l.nextElementSibling.textContent),
        ]),
      ),
    )
  ).value;

describe("a fast peer", { skip: !existsSync(flood) && "the flood peer is not built" }, () => {
  test("cannot flood the window: bounded memory, clicks answered, exact counts soon after", async () => {
    const port = await freePort();
    // Each view once before the load, so that the click below times the page, not a first fetch.
    await page.showView(s, "script");
    await page.showView(s, "modbus_tcp");
    await page.clickText(s, '[role="tab"]', "Server 시뮬레이터");
    await page.type(s, "#modbus_tcp-bind-host", "127.0.0.1");
    await page.type(s, "#modbus_tcp-server-port", String(port));
    await page.type(s, "#modbus_tcp-unit-id", "1");
    await page.clickText(s, "button", "연결");
    await page.waitInPage(s, () => document.querySelector('[data-testid="connection-state"]').textContent === "수신 대기 중", "listening");

    const peers = page.startProcess(flood, [String(port), String(CLIENTS), String(LOAD_SECONDS)], { timeoutMs: 60000 });
    try {
      await peers.waitLine(/^connected$/, 20000);
      const start = memory();
      let peak = { ...start };
      const sampler = setInterval(() => {
        const m = memory();
        peak = { program: Math.max(peak.program, m.program), web: Math.max(peak.web, m.web) };
      }, 200);
      try {
        // A click in the middle of the load is answered: the view it asks for is drawn.
        await page.sleep((LOAD_SECONDS * 1000) / 2);
        // (A generous bound: on a machine busy with other work every WebDriver
        // round trip is slow too; a page that is seconds behind fails it.)
        const clicked = Date.now();
        await page.showView(s, "script");
        const clickMs = Date.now() - clicked;
        assert.ok(clickMs < 5000, `a click during the load took ${clickMs} ms to be answered`);
        await page.showView(s, "modbus_tcp");

        const result = JSON.parse(await peers.waitLine(/^\{/, LOAD_SECONDS * 1000 + 20000));
        const ended = Date.now();
        assert.equal(result.failures, 0);
        assert.ok(result.requests > 0);
        // Every request was answered, so the server took and sent exactly that many frames.
        let shown;
        for (;;) {
          shown = await tiles();
          if ((shown.TX === result.requests && shown.RX === result.requests) || Date.now() - ended > 3000) break;
          await page.sleep(50);
        }
        const late = Date.now() - ended;
        assert.deepEqual(shown, { TX: result.requests, RX: result.requests, ERR: 0 }, `the page's counts ${late} ms after the load`);
        assert.ok(peak.web - start.web <= 150, `the web process grew by ${Math.round(peak.web - start.web)} MB`);
        assert.ok(peak.program - start.program <= 100, `the program grew by ${Math.round(peak.program - start.program)} MB`);
      } finally {
        clearInterval(sampler);
      }
    } finally {
      peers.stop();
    }
    await page.clickText(s, "button", "연결 해제");
    await page.waitInPage(s, () => document.querySelector('[data-testid="connection-state"]').textContent === "연결 안됨", "disconnected");
  });
});
