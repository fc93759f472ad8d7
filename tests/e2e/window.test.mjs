// The real program in a real window, driven by WebKitWebDriver under Xvfb:
// the page and its origin, the bridge and its checks, events, the capability,
// local storage across a restart, and the preset and text-file commands.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { PROJECT_VERSION } from "./version.mjs";
import { Driver } from "./webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");

let driver;
let s;

const invoke = (cmd, args) =>
  s.run((c, a) => window.__OSTRADA__.invoke(c, a), cmd, args === undefined ? null : args);

before(async () => {
  driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
  s = await driver.newSession();
});

after(async () => {
  try {
    if (s) await s.close();
  } catch {
    // the program may be gone already
  }
  driver?.stop();
});

describe("window and origin", () => {
  test("title and the page from the asset table", async () => {
    assert.equal(await s.title(), "Ostrada");
    // WebKit leaves out a micro version of 0 ("0.1" for 0.1.0).
    const triple = (v) => [...v.split(".").map(Number), 0, 0, 0].slice(0, 3).join(".");
    assert.equal(triple(s.capabilities.browserVersion), triple(PROJECT_VERSION), "the version told to automation");
    assert.equal(await s.url(), "app://localhost/index.html");
    const page = await s.run(async () => {
      const r = await fetch("/index.html");
      return { status: r.status, type: r.headers.get("content-type"), text: await r.text() };
    });
    assert.equal(page.value.status, 200);
    assert.match(page.value.type, /^text\/html/);
    assert.match(page.value.text, /<div id="root">/);
    // The script and the style sheet the page refers to come from the table too.
    const linked = await s.run(async () => {
      const urls = [...document.querySelectorAll("script[src], link[rel=stylesheet]")].map((e) => e.src || e.href);
      return Promise.all(urls.map(async (u) => [new URL(u).pathname, (await fetch(u)).status]));
    });
    assert.ok(linked.value.length >= 1);
    for (const [path, status] of linked.value) assert.equal(status, 200, path);
  });

  test("an unknown asset is not found", async () => {
    const r = await s.run(async () => {
      const out = [];
      for (const u of ["/no/such/file.js", "/index.html.bak", "/INDEX.HTML", "app://elsewhere/index.html"]) {
        try {
          out.push((await fetch(u)).status);
        } catch (e) {
          out.push(String(e));
        }
      }
      return out;
    });
    assert.deepEqual(r.value.slice(0, 3), [404, 404, 404]);
    assert.notEqual(r.value[3], 200);
  });

  test("links elsewhere never navigate the window", async () => {
    await s.run(() => {
      for (const [id, href, target] of [
        ["plain", "https://127.0.0.1:9/", ""],
        ["blank", "https://127.0.0.1:9/", "_blank"],
        ["file", "file:///etc/hostname", "_blank"],
      ]) {
        const a = document.createElement("a");
        a.id = `e2e-${id}`;
        a.href = href;
        a.target = target;
        a.textContent = id;
        a.style.cssText = `position:fixed;top:${200 + 80 * document.querySelectorAll("a[id^=e2e-]").length}px;left:200px;z-index:99999;font-size:40px`;
        document.body.append(a);
      }
    });
    for (const id of ["plain", "blank", "file"]) {
      await s.click(await s.find(`#e2e-${id}`));
      await s.run((el) => document.getElementById(el)?.remove(), `e2e-${id}`);
    }
    assert.equal(await s.url(), "app://localhost/index.html");
    assert.equal((await s.handles()).length, 1);
  });

  test("a generated file handed over as a download is saved, never over another, and the page is told where", async () => {
    await s.run(async () => {
      window.__e2eDownloads = [];
      await window.__OSTRADA__.listen("download-done", (e) => window.__e2eDownloads.push(e.payload));
    });
    for (let i = 0; i < 2; i++) {
      await s.run(
        (text) => {
          const a = document.createElement("a");
          a.href = URL.createObjectURL(new Blob([text], { type: "text/csv;charset=utf-8" }));
          a.download = "../ostrada_log.csv";
          document.body.append(a);
          a.click();
          a.remove();
        },
        `run ${i}\n`,
      );
    }
    const told = async () => (await s.run(() => window.__e2eDownloads)).value;
    for (let i = 0; i < 400 && (await told()).length < 2; i++) await new Promise((r) => setTimeout(r, 50));
    const want = [join(driver.home, "ostrada_log.csv"), join(driver.home, "ostrada_log (1).csv")];
    const outcomes = await told();
    assert.deepEqual(outcomes.map((o) => o.path).sort(), [...want].sort());
    assert.deepEqual(outcomes.map((o) => o.error), [null, null]);
    const contents = want.map((f) => (existsSync(f) ? readFileSync(f, "utf8") : "")).sort();
    assert.deepEqual(contents, ["run 0\n", "run 1\n"]);
    assert.equal(await s.url(), "app://localhost/index.html");
  });
});

describe("bridge", () => {
  test("an own command answers through invoke", async () => {
    const dir = await invoke("get_preset_dir");
    assert.equal(dir.value, join(driver.dataHome, "dev.ostrada.app", "presets"));
    const unknown = await invoke("Get_preset_dir");
    assert.ok(unknown.rejected, "a name in other letter case is not a command");
    const badArg = await invoke("read_text_file", { path: 5 });
    assert.match(badArg.rejected, /path/);
  });

  test("messages without the key, or malformed, are refused and change nothing", async () => {
    const r = await s.run(async () => {
      const post = (m) =>
        window.webkit.messageHandlers.ostrada.postMessage(m).then((v) => JSON.parse(v), (e) => ({ thrown: String(e) }));
      const save = { cmd: "save_preset_file", args: { presetName: "nokey", content: "{}" } };
      return [
        await post(JSON.stringify(save)),
        await post(JSON.stringify({ ...save, key: "0".repeat(32) })),
        await post(JSON.stringify({ ...save, key: 12 })),
        await post("{not json"),
        await post(42),
        await post(JSON.stringify([1, 2])),
        await post(JSON.stringify({})),
      ];
    });
    for (const answer of r.value) {
      assert.equal(answer.ok, false, JSON.stringify(answer));
      assert.match(answer.error, /^refused: /);
    }
    assert.match(r.value[0].error, /invoke key/);
    assert.match(r.value[1].error, /invoke key/);
    assert.ok(!existsSync(join(driver.dataHome, "dev.ostrada.app", "presets", "nokey.json")));
    assert.equal((await invoke("app:version")).value, PROJECT_VERSION, "the bridge still works");
  });

  test("allowed shell commands work, others are refused", async () => {
    assert.equal((await invoke("app:name")).value, "Ostrada");
    assert.equal((await invoke("window:title")).value, "Ostrada");
    assert.deepEqual((await invoke("window:inner_size")).value, { width: 1440, height: 900 });
    assert.equal((await invoke("window:is_decorated")).value, false);

    assert.equal((await invoke("window:set_theme", { theme: "dark" })).value, null);
    assert.equal((await invoke("window:theme")).value, "dark");
    assert.equal((await invoke("window:set_theme", { theme: "light" })).value, null);
    assert.equal((await invoke("window:theme")).value, "light");
    assert.match((await invoke("window:set_theme", { theme: "pink" })).rejected, /theme/);
    // What the title bar and its drag region call (no window manager moves
    // anything under Xvfb, but each call is allowed and answered).
    for (const cmd of ["window:start_dragging", "window:internal_toggle_maximize", "window:toggle_maximize"])
      assert.equal((await invoke(cmd)).value, null, cmd);

    assert.match((await invoke("window:set_fullscreen", { fullscreen: true })).rejected, /not allowed/);
    assert.match((await invoke("shell:execute", { program: "sh" })).rejected, /not allowed/);
    assert.match((await invoke("menu:new")).rejected, /not available/);
    assert.match((await invoke("opener:open_url", { url: "file:///etc/passwd" })).rejected, /opens only/);
    assert.match((await invoke("opener:open_path", { path: "relative/x" })).rejected, /no such file/);
  });

  test("events from the back end reach page listeners in order", async () => {
    const r = await s.run(async () => {
      const seen = [];
      const unlisten = await window.__OSTRADA__.listen("connection-state", (e) => seen.push(e.payload));
      for (let i = 0; i < 50; i++) await window.__OSTRADA__.invoke("disconnect_session", { sessionId: `e2e-${i}` });
      const deadline = Date.now() + 5000;
      while (seen.length < 50 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
      unlisten();
      return seen;
    });
    assert.equal(r.value.length, 50, JSON.stringify(r));
    r.value.forEach((p, i) => {
      assert.equal(p.sessionId, `e2e-${i}`);
      assert.equal(p.state, "disconnected");
    });
  });

  test("queued events arrive in order, and not after unlisten", async () => {
    const r = await s.run(async () => {
      const seen = [];
      const un = await window.__OSTRADA__.listen("e2e-ping", (e) => seen.push(e.payload.n));
      await Promise.all(Array.from({ length: 500 }, (_, n) => window.__OSTRADA__.emit("e2e-ping", { n })));
      const deadline = Date.now() + 5000;
      while (seen.length < 500 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
      un();
      await window.__OSTRADA__.emit("e2e-ping", { n: -1 });
      await new Promise((r) => setTimeout(r, 200));
      return seen;
    });
    assert.deepEqual(r.value, Array.from({ length: 500 }, (_, n) => n));
  });
});

describe("preset folder and text files", () => {
  test("save, list, read, write and delete", async () => {
    const presets = join(driver.dataHome, "dev.ostrada.app", "presets");
    const saved = await invoke("save_preset_file", { presetName: "../펌프 A", content: '{"presetName":"펌프 A"}' });
    assert.equal(saved.value, join(presets, "펌프_A.json"));
    writeFileSync(join(presets, "skip.txt"), "x");

    const listed = await invoke("load_preset_files");
    assert.deepEqual(listed.value, [{ path: saved.value, builtin: false, content: '{"presetName":"펌프 A"}' }]);

    const file = join(driver.dataHome, "export.csv");
    assert.equal((await invoke("write_text_file", { path: file, content: "\uFEFFa,b\r\n1,2" })).value, null);
    assert.equal(readFileSync(file, "utf8"), "\uFEFFa,b\r\n1,2");
    assert.equal((await invoke("read_text_file", { path: file })).value, "\uFEFFa,b\r\n1,2");
    assert.equal((await invoke("read_text_file", { path: join(file, "x") })).rejected, "읽기 실패: Not a directory");

    assert.equal((await invoke("delete_preset_file", { path: "builtin:x" })).rejected, "내장 프리셋은 삭제할 수 없습니다");
    assert.equal((await invoke("delete_preset_file", { path: saved.value })).value, null);
    assert.deepEqual((await invoke("load_preset_files")).value, []);
  });
});

describe("page scripts", () => {
  test("alert returns at once and confirm answers with a promise", async () => {
    const r = await s.run(() => {
      const a = window.alert("e2e alert");
      const c = window.confirm("e2e confirm");
      return { alert: a === undefined, confirm: typeof c?.then === "function" };
    });
    assert.deepEqual(r.value, { alert: true, confirm: true });
  });
});

describe("restart", () => {
  test("local storage survives a restart", async () => {
    const value = `kept-${Date.now()}`;
    await s.run((v) => localStorage.setItem("ostrada-e2e", v), value);
    await s.close();
    s = await driver.newSession();
    const r = await s.run(() => localStorage.getItem("ostrada-e2e"));
    assert.equal(r.value, value);
  });
});
