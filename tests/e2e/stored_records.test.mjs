// Stored records from older or newer versions, or edited by hand, in the real
// window: each is put into local storage, the program is started again on it,
// and every page must draw (the window has no system frame, so a page that
// cannot draw would leave the operator nothing to click).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { click, openWindow, waitInPage } from "./page.mjs";
import { Driver } from "./webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");

const KEYS = { connection: "ostrada-connection", settings: "ostrada-settings", presets: "ostrada-presets" };
const record = (state) => JSON.stringify({ state, version: 0 });

const BAD_RECORDS = [
  ["an empty rtu record", { connection: record({ rtu: {} }) }],
  ["an rtu record whose serial settings are null", { connection: record({ rtu: { mode: "master", serial: null } }) }],
  ["an empty cnet record", { connection: record({ cnet: {} }) }],
  ["a tcp record with a number for host, text for port and a number for mode", { connection: record({ tcp: { host: 10, port: "502", mode: 1 } }) }],
  [
    "settings with a number for theme, null language, text maxLogLines, negative watchIntervalMs",
    { settings: record({ theme: 3, language: null, maxLogLines: "many", watchIntervalMs: -250 }) },
  ],
  ["presets with a text hiddenBuiltins", { presets: record({ hiddenBuiltins: "builtin:x" }) }],
];

// What each page shows once it is drawn.
const PAGES = [
  ["modbus_rtu", "연결 설정"],
  ["modbus_tcp", "연결 설정"],
  ["ls_cnet", "연결 설정"],
  ["script", "실행"],
  ["settings", "사용자 프리셋 저장 폴더"],
];

let driver;
let s;

before(async () => {
  driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  s = await openWindow(driver);
});

after(async () => {
  try {
    if (s) await s.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
});

describe("stored records", () => {
  for (const [what, records] of BAD_RECORDS) {
    test(`with ${what}, every page draws after a restart`, async () => {
      const put = await s.run(
        (keys, recs) => {
          for (const key of Object.values(keys)) localStorage.removeItem(key);
          for (const [name, text] of Object.entries(recs)) localStorage.setItem(keys[name], text);
          return Object.values(keys).map((k) => localStorage.getItem(k));
        },
        KEYS,
        records,
      );
      assert.equal(put.value.filter((v) => v !== null).length, Object.keys(records).length);
      await s.close();
      s = await openWindow(driver);

      for (const [view, marker] of PAGES) {
        await click(s, `nav button[data-view="${view}"]`);
        const shown = await waitInPage(
          s,
          new Function(
            `return () => { const m = document.querySelector('main[data-view="${view}"]');
              if (!m || m.childElementCount === 0) return false;
              if (m.querySelector('[data-testid="view-error"]')) return "error: " + m.textContent;
              return m.textContent.includes(${JSON.stringify(marker)}) ? "drawn" : false; }`,
          )(),
          `the ${view} page`,
          10000,
        );
        assert.equal(shown, "drawn", `${view}: ${shown}`);
      }
      const chrome = await s.run(() => ({
        title: document.querySelector("[data-testid=view-title]")?.textContent ?? null,
        close: !!document.querySelector("[data-testid=close-button]"),
        status: document.querySelector("[data-testid=status-bar]")?.textContent ?? "",
      }));
      assert.equal(chrome.value.title, "환경 설정");
      assert.ok(chrome.value.close);
      assert.match(chrome.value.status, /v0\.1\.0/);
    });
  }
});
