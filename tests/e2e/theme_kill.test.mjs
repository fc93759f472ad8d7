// A program killed while the operator changes the theme starts again in one
// palette: the window's background (painted before the page draws) and the
// theme the page restores come from the same saved record, whenever the kill
// fell between the page's writes.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { click, openWindow, sleep, waitInPage } from "./page.mjs";
import { appProcesses } from "./procs.mjs";
import { Driver } from "./webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");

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
    // killed
  }
  driver?.stop();
});

// What the window was painted in at this start (the shell's record), and what the page shows.
async function looks() {
  const record = readFileSync(join(driver.dataHome, "dev.ostrada.app", "window-background"), "utf8").split("\n");
  const page = await s.run(() => ({
    background: getComputedStyle(document.documentElement).getPropertyValue("--background").trim(),
    theme: document.querySelector("[data-testid=theme-button]").getAttribute("data-theme"),
  }));
  return { record: { background: record[0], theme: record[1] }, page: page.value };
}

describe("a kill during a theme change", () => {
  test("the restarted window and page agree on the palette, at every moment of the kill", async () => {
    // Settled first: a record is kept, and the page shows it.
    await waitInPage(s, () => document.querySelector("[data-testid=theme-button]"), "the title bar");
    await sleep(1500);
    for (const delay of [0, 15, 40, 80, 150, 300, 700]) {
      const was = (await s.run(() => document.querySelector("[data-testid=theme-button]").getAttribute("data-theme"))).value;
      await click(s, "[data-testid=theme-button]");
      await sleep(delay);
      const { program, web } = appProcesses(driver);
      for (const pid of [program, web]) if (pid) process.kill(pid, "SIGKILL");
      await sleep(300);
      try {
        await s.close();
      } catch {
        // its program is gone; the driver lets the session go all the same
      }
      s = await openWindow(driver);
      await sleep(500);
      const seen = await looks();
      assert.equal(seen.page.background, seen.record.background, `killed ${delay} ms after the change from ${was}: ${JSON.stringify(seen)}`);
      assert.equal(seen.page.theme, seen.record.theme, `killed ${delay} ms after the change from ${was}: ${JSON.stringify(seen)}`);
    }
  });
});
