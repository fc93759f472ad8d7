// The program as `make install` leaves it: installed into a scratch DESTDIR,
// the desktop entry and the metadata checked by the desktop's own validators,
// and a copy of the installed tree started under Xvfb with the source and build
// folders out of its sight.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { openLivePage, stopAll, until } from "../e2e/setup.mjs";
import { Driver } from "../e2e/webdriver.mjs";
import {
  APP_ID,
  INSTALLED_FILES,
  aboutDescription,
  buildDir,
  canUnshareMounts,
  desktopEntry,
  filesBelow,
  hide,
  isExecutable,
  pngSize,
  run,
  sourceDir,
} from "./installed.mjs";

const PREFIX = "/usr/local";
let scratch;
let prefix; // the installed tree, as the install wrote it under DESTDIR
let entry;

before(() => {
  scratch = mkdtempSync(join(tmpdir(), "ostrada-install-"));
  // What `make install` runs.
  run(process.env.CMAKE_COMMAND || "cmake", ["--install", buildDir, "--prefix", PREFIX, "--strip"], {
    env: { ...process.env, DESTDIR: join(scratch, "stage") },
  });
  prefix = join(scratch, "stage", PREFIX);
  entry = desktopEntry(readFileSync(join(prefix, "share/applications", `${APP_ID}.desktop`), "utf8"));
});

after(() => rmSync(scratch, { recursive: true, force: true }));

describe("what is installed", () => {
  test("the program, its desktop entry, icons and metadata, and nothing else", () => {
    assert.deepEqual(filesBelow(join(scratch, "stage")), INSTALLED_FILES.map((f) => `${PREFIX.slice(1)}/${f}`));
    assert.ok(isExecutable(join(prefix, "bin/ostrada")));
    // Stripped: no debugging sections left.
    const sections = run("readelf", ["-S", "-W", join(prefix, "bin/ostrada")]).stdout;
    assert.doesNotMatch(sections, /\.debug_/);
  });

  test("the icons are the bundle's, each in the folder of its size", () => {
    for (const size of ["32x32", "128x128", "256x256"])
      assert.equal(pngSize(join(prefix, `share/icons/hicolor/${size}/apps/${APP_ID}.png`)), size);
    assert.deepEqual(
      readFileSync(join(prefix, `share/icons/hicolor/scalable/apps/${APP_ID}.svg`)),
      readFileSync(join(sourceDir, "icons/mark.svg")),
    );
  });

  test("the desktop entry passes desktop-file-validate and names the program, its icon and its window", () => {
    const file = join(prefix, "share/applications", `${APP_ID}.desktop`);
    const r = run("desktop-file-validate", [file]);
    assert.equal(r.stdout + r.stderr, "", "no warnings either");
    assert.equal(entry.Type, "Application");
    assert.equal(entry.Name, "Ostrada");
    assert.equal(entry.Comment, aboutDescription());
    assert.equal(entry.Exec, "ostrada");
    assert.ok(existsSync(join(prefix, "bin", entry.Exec)));
    assert.equal(entry.Icon, APP_ID);
    assert.equal(entry.StartupWMClass, APP_ID);
    assert.deepEqual(entry.Categories.split(";").filter(Boolean), ["Development", "Engineering"]);
  });

  test("the metadata passes appstreamcli validate and points at the desktop entry", () => {
    const file = join(prefix, "share/metainfo", `${APP_ID}.metainfo.xml`);
    run("appstreamcli", ["validate", "--no-net", "--no-color", file]);
    const xml = readFileSync(file, "utf8");
    assert.match(xml, new RegExp(`<id>${APP_ID.replaceAll(".", "\\.")}</id>`));
    assert.match(xml, /<name>Ostrada<\/name>/);
    assert.match(xml, new RegExp(`<launchable type="desktop-id">${APP_ID}\\.desktop</launchable>`));
    assert.ok(xml.includes(`<summary xml:lang="ko">${aboutDescription()}</summary>`));
  });
});

describe("the installed program", () => {
  let copy;
  let driver;
  let session;
  let hidden = false;

  before(async () => {
    // A copy of the installed tree somewhere else again, so that nothing can
    // depend on where the install put it.
    copy = join(scratch, "copy");
    cpSync(join(scratch, "stage"), copy, { recursive: true, verbatimSymlinks: true });
    let webdriver = process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver";
    if (canUnshareMounts()) {
      // WebKitWebDriver, and the program it starts, in a mount namespace where
      // the build and source folders are empty: whatever the program would
      // read from them at run time is not there.
      const wrapper = join(scratch, "webdriver-hidden.sh");
      writeFileSync(
        wrapper,
        `#!/bin/sh\nset -e\n${hide(buildDir)}\n${hide(sourceDir)}\nexec '${webdriver}' "$@"\n`,
      );
      chmodSync(wrapper, 0o755);
      const unshare = join(scratch, "webdriver");
      writeFileSync(unshare, `#!/bin/sh\nexec unshare -m --propagation private '${wrapper}' "$@"\n`);
      chmodSync(unshare, 0o755);
      webdriver = unshare;
      hidden = true;
    }
    driver = await Driver.start({ binary: join(copy, PREFIX, "bin/ostrada"), driver: webdriver });
    session = await openLivePage(driver);
  });

  after(() => stopAll({ session, driver }));

  test("starts from the copy and shows its first live page", async (t) => {
    if (!hidden) t.diagnostic("no mount namespace here: the source and build folders stayed visible");
    const page = (
      await session.run(async () => ({
        name: await window.__OSTRADA__.invoke("app:name"),
        title: document.title,
        status: !!document.querySelector("[data-testid=status-bar]"),
      }))
    ).value;
    assert.deepEqual(page, { name: "Ostrada", title: "Ostrada", status: true });
  });

  test("the source and build folders were out of the program's sight", async (t) => {
    if (!hidden) return t.skip("no mount namespace here");
    // Read from within the namespace: a process WebKitWebDriver started there.
    const pid = await until("the program's process", () => programPid(driver.proc.pid));
    assert.equal(existsSync(`/proc/${pid}/root${buildDir}/build.ninja`), false);
    assert.equal(existsSync(`/proc/${pid}/root${sourceDir}/CMakeLists.txt`), false);
    assert.equal(existsSync(join(buildDir, "build.ninja")), true, "outside it, the build folder is there");
  });

  test("its window's class is the desktop entry's, so the desktop groups the window under it", async () => {
    const pid = await until("the program's process", () => programPid(driver.proc.pid));
    const id = await until("the program's window", () => windowOf(pid));
    const wmClass = run("xprop", ["-id", id, "WM_CLASS"]).stdout;
    // WM_CLASS(STRING) = "instance", "class"
    const [instance, cls] = [...wmClass.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
    assert.equal(instance, entry.StartupWMClass, wmClass);
    assert.equal(cls.toLowerCase(), APP_ID, wmClass);
  });
});

// The pid of the installed program, a descendant of WebKitWebDriver's process.
function programPid(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1];
      children.set(ppid, [...(children.get(ppid) ?? []), name]);
    } catch {
      // gone meanwhile
    }
  }
  const below = [...(children.get(String(root)) ?? [])];
  while (below.length) {
    const pid = below.shift();
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0].endsWith("/bin/ostrada")) return pid;
    } catch {
      // gone meanwhile
    }
    below.push(...(children.get(pid) ?? []));
  }
  return null;
}

// The X window that the program with this pid shows (its _NET_WM_PID).
function windowOf(pid) {
  const r = spawnSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", "^Ostrada$"], {
    encoding: "utf8",
    timeout: 5000,
  });
  return r.stdout.split("\n").filter(Boolean)[0] ?? null;
}
