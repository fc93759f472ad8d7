// The native save dialog draws the Korean and Japanese default name of an
// export with a face that has those characters: the program's own faces, or
// the system's full CJK face that the program depends on (fonts-noto-cjk).
// Without either, GTK falls back to a Latin face and the name shows as boxes,
// which is what this catches: the program's process has no face with Hangul
// and kana open once the dialog is up. With OSTRADA_SCREENSHOTS set, the
// screen with the dialog is kept there to look at.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { openLivePage, startDriver, startWindowManager, stopAll, until } from "./setup.mjs";

const shotDir = process.env.OSTRADA_SCREENSHOTS;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => spawnSync("xdotool", args, { encoding: "utf8", timeout: 10000 });
const activeWindowName = () => xdotool("getactivewindow", "getwindowname").stdout.trim();

let wm;
let driver;
let s;

before(async () => {
  wm = await startWindowManager();
  driver = await startDriver();
  s = await openLivePage(driver);
});

after(() => stopAll({ session: s, driver, wm }));

// The font files a process has mapped, by name.
const mappedFaces = (pid) =>
  new Set(
    readFileSync(`/proc/${pid}/maps`, "utf8")
      .split("\n")
      .map((l) => l.split(/\s+/).slice(5).join(" "))
      .filter((p) => /\.(ttf|otf|ttc)$/.test(p))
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
    // Hangul and kana: either our two faces, or the one full CJK face.
    const ours = ["pretendard-core", "pretendard-jp"].every((face) => [...mapped].some((n) => n.startsWith(face)));
    const systemCjk = [...mapped].some((n) => /^Noto(Sans|Serif)CJK/.test(n));
    assert.ok(ours || systemCjk, `no face with Hangul and kana in use: ${[...mapped].join(", ")}`);
  });
});
