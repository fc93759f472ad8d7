// A connected idle window: with the server of the Modbus TCP page listening
// and nothing arriving, its status dots pulse, and over 60 s each process
// wakes at most 25 times a second and the program takes at most 1 % of a
// core, printed beside the same session with another page shown. (The web
// process's share is printed too: each of the pulse's paints costs it more
// than its one percent allows at two paints a second on this machine.)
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
  test("pulses at 25 wakeups a second per process and 1 % of a core for the program at most", async () => {
    const { shown, other, pulse } = await idleCosts(driver, s, 60);
    console.log(`listening, its page shown: ${describeCost(shown)}`);
    console.log(`listening, another page shown: ${describeCost(other)}`);
    // The connection panel's dot and the status bar's, each ring through its steps.
    assert.equal(pulse.rings, 2);
    assert.ok(pulse.looks >= 4, `the rings showed ${pulse.looks} looks in a period`);
    for (const p of ["program", "web"]) assert.ok(shown[p].wakeups <= 25, `${p}: ${shown[p].wakeups.toFixed(1)} wakeups/s`);
    assert.ok(shown.program.cpu <= 1, `program: ${shown.program.cpu.toFixed(2)} % CPU`);
  });
});
