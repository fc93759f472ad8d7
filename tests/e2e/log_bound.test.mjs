// The log at its bound in the real window: the log-size setting refuses to go
// past its bound, and with a session's log full to it the view reaches both
// its first and its newest line, its scroll box within what the engine lays
// out. What the page holds per line is printed (the resident memory of a
// collected heap moves with the collector, so it is no bound of this test).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { openWindow } from "./page.mjs";
import { ENGINE_MAX_PX, rowHexOf } from "./bigLog.mjs";
import { logAtBound, setLogCap } from "./logBound.mjs";
import { Driver } from "./webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");

let driver;
let s;
before(async () => {
  driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  s = await openWindow(driver);
  await s.request("POST", "/timeouts", { script: 120000 });
});
after(async () => {
  try {
    if (s) await s.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
});

describe("the log at its bound", () => {
  test("reaches its first and newest lines, within the engine's box", async () => {
    const bound = await setLogCap(s, 999999999);
    assert.equal(bound, 1000000);
    const r = await logAtBound(driver, s, bound);
    console.log(`${r.bottom.count} lines: web process ${r.beforeMiB.toFixed(0)} MiB before, ${r.afterMiB.toFixed(0)} MiB after, ${r.bytesPerLine.toFixed(0)} bytes a line; scroll box ${r.bottom.scrollHeight} px of ${ENGINE_MAX_PX}`);
    assert.equal(r.bottom.count, bound);
    assert.equal(r.bottom.scrollHeight, bound * 22);
    assert.ok(r.bottom.scrollHeight <= ENGINE_MAX_PX);
    // At the bottom the newest line is the last one in view, at the top the first kept one is first.
    assert.equal(r.bottom.shown.at(-1), rowHexOf(bound + 1));
    assert.equal(r.top.shown[0], rowHexOf(2));
  });
});
