// The window at its minimum size (1080 x 700): on every protocol page the
// Watch shows at least three whole rows and the log at least four, the main
// column scrolling to reach them rather than squeezing them. With
// OSTRADA_SCREENSHOTS set, each page is kept there at that size.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { choose, openWindow, showView, sleep, waitInPage } from "./page.mjs";
import { Driver } from "./webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");
const shotDir = process.env.OSTRADA_SCREENSHOTS;

const PAGES = ["modbus_rtu", "modbus_tcp", "ls_cnet"];
const NAMES = ["TEMP", "PRESSURE", "FLOW", "LEVEL", "SPEED"];
const presetOf = (protocol) => ({
  presetName: `Min ${protocol}`,
  protocol,
  connection: {},
  symbols: NAMES.map((name, i) =>
    protocol === "ls_cnet"
      ? { name, device: `%MW${i}`, dataType: "word", watch: true }
      : { name, address: 40001 + i, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: true },
  ),
});

let driver;
let s;

before(async () => {
  driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  s = await openWindow(driver);
  await s.run(async (presets) => {
    for (const p of presets) await window.__OSTRADA__.invoke("save_preset_file", { presetName: p.presetName, content: JSON.stringify(p) });
    location.reload();
  }, PAGES.map(presetOf));
  await sleep(500);
  await waitInPage(s, () => !!document.querySelector('[data-testid="status-bar"]'), "the page again");
  await s.request("POST", "/window/rect", { width: 1080, height: 700 });
  await waitInPage(s, () => innerWidth === 1080 && innerHeight === 700, "the minimum size");
});

after(async () => {
  try {
    if (s) await s.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
});

// Rows of a list drawn whole on screen: inside the window and every box
// around them that clips, once the list is scrolled into view.
const wholeRows = (listCss, rowCss) =>
  s.run(
    (list, row) => {
      const el = document.querySelector(list);
      el.scrollIntoView({ block: "nearest" });
      let top = 0;
      let bottom = innerHeight;
      for (let a = el.parentElement; a; a = a.parentElement) {
        if (getComputedStyle(a).overflowY === "visible") continue;
        const r = a.getBoundingClientRect();
        top = Math.max(top, r.top);
        bottom = Math.min(bottom, r.bottom);
      }
      return [...el.querySelectorAll(row)].filter((x) => {
        const b = x.getBoundingClientRect();
        return b.height > 0 && b.top >= top - 0.5 && b.bottom <= bottom + 0.5;
      }).length;
    },
    listCss,
    rowCss,
  );

describe("the minimum window", () => {
  for (const id of PAGES)
    test(`${id}: the Watch shows three whole rows and the log four`, async () => {
      await showView(s, id);
      await choose(s, `[data-testid="preset-picker-${id}"] [aria-label="Preset"]`, `Min ${id}`);
      await s.run(async (sessionId) => {
        for (let i = 0; i < 12; i++)
          await window.__OSTRADA__.emit("comm-log", { sessionId, direction: "tx", hex: "01030000000AC5CD", message: null, timestampMs: Date.now(), elapsedMs: null });
      }, id);
      // The log draws the rows in view once the twelve have arrived.
      await waitInPage(s, () => parseInt(document.querySelector('[data-testid="log-count"]')?.textContent ?? "", 10) >= 12, "the log rows");
      if (shotDir) {
        // The screen's own pixels, the window at its top left corner.
        mkdirSync(shotDir, { recursive: true });
        spawnSync("import", ["-window", "root", "-crop", "1080x700+0+0", join(shotDir, `min-${id}.png`)], { timeout: 20000 });
      }
      const watch = (await wholeRows('[data-testid="watch-table"]', "tbody tr")).value;
      assert.ok(watch >= 3, `${watch} whole Watch rows`);
      const log = (await wholeRows('[data-testid="log-rows"]', ":scope > *")).value;
      assert.ok(log >= 4, `${log} whole log rows`);
    });
});
