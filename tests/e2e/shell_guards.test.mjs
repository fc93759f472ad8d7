// The window keeps to the app's own pages, and its path openers hand the
// desktop only what the program keeps (its presets folder) or the operator
// chose: a fake opener, first on the PATH and the desktop's handler for every
// kind of file, records what reaches it.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { openWindow, sleep } from "./page.mjs";
import { Driver } from "./webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");

const bin = mkdtempSync(join(tmpdir(), "ostrada-opener-"));
const opened = join(bin, "opened.log");
let driver;
let s;

before(async () => {
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\necho "$@" >> "${opened}"\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  process.env.PATH = `${bin}:${process.env.PATH}`;
  driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  // The desktop's handler of every kind of file and folder is the fake one.
  const apps = join(driver.dataHome, "applications");
  mkdirSync(apps, { recursive: true });
  const types = ["text/plain", "text/csv", "application/json", "inode/directory", "application/x-desktop", "application/x-executable", "application/octet-stream", "application/x-shellscript"];
  writeFileSync(join(apps, "fake-opener.desktop"), `[Desktop Entry]\nType=Application\nName=Fake opener\nExec=xdg-open %u\nMimeType=${types.join(";")};\n`);
  mkdirSync(join(driver.home, ".config"), { recursive: true });
  writeFileSync(join(driver.home, ".config", "mimeapps.list"), `[Default Applications]\n${types.map((t) => `${t}=fake-opener.desktop`).join("\n")}\n`);
  s = await openWindow(driver);
});

after(async () => {
  try {
    if (s) await s.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
  rmSync(bin, { recursive: true, force: true });
});

const invoke = async (cmd, args) =>
  (await s.run(async (cmd, args) => {
    try {
      return { ok: true, value: await window.__OSTRADA__.invoke(cmd, args) };
    } catch (e) {
      return { ok: false, error: String(e) };
    }
  }, cmd, args)).value;

const openedLines = () => (existsSync(opened) ? readFileSync(opened, "utf8").trim().split("\n").filter(Boolean) : []);

describe("the shell's guards", () => {
  test("the path openers refuse what the program did not write and the operator did not choose", async () => {
    const launcher = join(driver.home, "evil.desktop");
    writeFileSync(launcher, "[Desktop Entry]\nType=Application\nExec=/bin/false\n");
    for (const [cmd, path] of [
      ["opener:open_path", "/etc/passwd"],
      ["opener:open_path", launcher],
      ["opener:open_path", driver.home],
      ["opener:open_path", "/"],
      ["opener:reveal_item_in_dir", "/etc/passwd"],
    ]) {
      const r = await invoke(cmd, { path });
      assert.equal(r.ok, false, `${cmd} ${path}`);
    }
    // The program's own presets folder opens: the Settings page's button.
    const dir = await invoke("get_preset_dir", {});
    assert.equal(dir.ok, true);
    const r = await invoke("opener:open_path", { path: dir.value });
    assert.equal(r.ok, true, JSON.stringify(r));
    for (let i = 0; i < 50 && openedLines().length === 0; i++) await sleep(100);
    const lines = openedLines();
    assert.equal(lines.length, 1, lines.join("\n"));
    assert.match(lines[0], /presets/);
  });

  test("the page cannot take the window to a blank, generated or foreign page, nor write a file by a data: address", async () => {
    const home = new Set(readdirSync(driver.home));
    for (const how of [
      'location.href = "about:blank"',
      'location.href = "data:text/plain,written"',
      'location.href = "data:application/octet-stream,written"',
      'location.href = "file:///etc/passwd"',
      '(() => { const a = document.createElement("a"); a.href = "data:text/plain,written"; a.download = "x.txt"; document.body.append(a); a.click(); a.remove(); })()',
    ]) {
      await s.request("POST", "/execute/sync", { script: `setTimeout(() => { ${how} }, 0); return true;`, args: [] });
      await sleep(800);
      const where = await s.run(() => ({ url: document.URL, bar: !!document.querySelector('[data-testid="status-bar"]') }));
      assert.equal(where.value.url, "app://localhost/index.html", how);
      assert.equal(where.value.bar, true, how);
    }
    assert.deepEqual(readdirSync(driver.home).filter((f) => !home.has(f)), []);
  });
});
