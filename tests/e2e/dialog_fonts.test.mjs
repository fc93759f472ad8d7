// The native save dialog draws the Korean default name of an export with the
// program's own faces, on a machine without CJK system fonts (this one): the
// program's process has them open once the dialog is up. With
// OSTRADA_SCREENSHOTS set, the screen with the dialog is kept there to look at.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver } from "./webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");
const shotDir = process.env.OSTRADA_SCREENSHOTS;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => spawnSync("xdotool", args, { encoding: "utf8", timeout: 10000 });
const activeWindowName = () => xdotool("getactivewindow", "getwindowname").stdout.trim();

async function until(what, check, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

let wm;
let driver;
let s;

before(async () => {
  wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  await until("the window manager", () => {
    const r = spawnSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8", timeout: 5000 });
    return r.status === 0 && /window id/.test(r.stdout);
  }, 60000);
  driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  s = await driver.newSession();
  await until("the page", async () => (await s.run(() => !!document.querySelector("[data-testid=status-bar]"))).value);
});

after(async () => {
  try {
    if (s) await s.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
  if (wm && wm.exitCode === null) wm.kill("SIGKILL");
});

// The font files a process has mapped, by name.
const mappedFaces = (pid) =>
  new Set(
    readFileSync(`/proc/${pid}/maps`, "utf8")
      .split("\n")
      .map((l) => l.split(/\s+/).slice(5).join(" "))
      .filter((p) => /\.(ttf|otf)$/.test(p))
      .map((p) => p.slice(p.lastIndexOf("/") + 1)),
  );

describe("native dialogs", () => {
  test("the save dialog of an export with a Korean name draws it with the embedded faces", async () => {
    const fonts = join(driver.home, ".cache", "dev.ostrada.app", "fonts");
    const written = readdirSync(fonts).filter((n) => n.endsWith(".ttf"));
    assert.ok(written.some((n) => n.startsWith("pretendard-core")), written.join());
    assert.ok(written.some((n) => n.startsWith("pretendard-jp")), written.join());

    const win = xdotool("search", "--onlyvisible", "--name", "^Ostrada$").stdout.trim().split("\n")[0];
    const pid = Number(xdotool("getwindowpid", win).stdout.trim());
    assert.ok(pid > 0, "the program's pid");

    // Not awaited: it answers when the dialog closes.
    const answer = s.run(() =>
      window.__OSTRADA__.invoke("dialog:save", { defaultPath: "설비_심볼_목록_ひらがな.csv", filters: [{ name: "CSV", extensions: ["csv"] }] }),
    );
    await until("the save dialog", () => {
      const name = activeWindowName();
      return name !== "" && name !== "Ostrada";
    });
    await sleep(800); // drawn
    if (shotDir) {
      mkdirSync(shotDir, { recursive: true });
      spawnSync("import", ["-window", "root", join(shotDir, "save-dialog.png")], { timeout: 20000 });
    }
    const mapped = mappedFaces(pid);
    xdotool("key", "Escape");
    await until("the dialog to close", () => activeWindowName() === "Ostrada");
    assert.equal((await answer).value, null);
    // Hangul and kana have no system face here: the dialog drew them with ours.
    for (const face of ["pretendard-core", "pretendard-jp"])
      assert.ok([...mapped].some((n) => n.startsWith(face)), `${face} not in use: ${[...mapped].join(", ")}`);
  });
});
