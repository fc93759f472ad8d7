// The set-up the window tests share: a bounded wait, a window manager for the
// tests that need one (minimizing, dialogs), the program started by
// WebKitWebDriver, and a window whose live page is drawn.
import { spawn, spawnSync } from "node:child_process";

import { Driver } from "./webdriver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `check` until it gives a true value, which it returns; fails after `ms`. */
export async function until(what, check, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

export function windowManagerRunning() {
  const r = spawnSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8", timeout: 5000 });
  return r.status === 0 && /window id/.test(r.stdout);
}

/** An openbox of this test file's own, running once it has taken the screen; stop it with stopAll. */
export async function startWindowManager() {
  const wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  await until("the window manager", windowManagerRunning, 60000);
  return wm;
}

/** WebKitWebDriver for the program named by OSTRADA_BINARY. */
export function startDriver() {
  const binary = process.env.OSTRADA_BINARY;
  if (!binary) throw new Error("OSTRADA_BINARY is not set");
  return Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
}

/**
 * A new window, once its live page shows `ready` (the skeleton of the first
 * view in the markup has no test ids, so the status bar is the live page's).
 */
export async function openLivePage(driver, ready = "[data-testid=status-bar]") {
  const s = await driver.newSession();
  await until("the live page", async () => (await s.run((css) => !!document.querySelector(css), ready)).value);
  return s;
}

/** Ends what the set-up started; the program may be gone already. */
export async function stopAll({ session, driver, wm }) {
  try {
    if (session) await session.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
  if (wm && wm.exitCode === null) wm.kill("SIGKILL");
}
