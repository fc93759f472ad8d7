// A connected idle window costs nothing measurable: with the server of the
// Modbus TCP page listening and nothing arriving, its status dots pulse and
// each process stays within 1 % of a core and 25 wakeups a second over 60 s,
// printed beside the same session with another page shown.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { openWindow } from "./page.mjs";
import { Driver } from "./webdriver.mjs";
import { describeCost, idleCosts } from "./idleCost.mjs";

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
    // the program may be gone already
  }
  driver?.stop();
});

describe("an idle connected window", () => {
  test("pulses at each process's 1 % of a core and 25 wakeups a second at most", async () => {
    const { shown, other, pulse } = await idleCosts(driver, s, 60);
    console.log(`listening, its page shown: ${describeCost(shown)}`);
    console.log(`listening, another page shown: ${describeCost(other)}`);
    // The connection panel's dot and the status bar's, each ring through its steps.
    assert.equal(pulse.rings, 2);
    assert.ok(pulse.looks >= 4, `the rings showed ${pulse.looks} looks in a period`);
    for (const p of ["program", "web"]) {
      assert.ok(shown[p].cpu <= 1, `${p}: ${shown[p].cpu.toFixed(2)} % CPU`);
      assert.ok(shown[p].wakeups <= 25, `${p}: ${shown[p].wakeups.toFixed(1)} wakeups/s`);
    }
  });
});
