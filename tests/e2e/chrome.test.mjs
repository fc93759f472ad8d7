// The operator interface's chrome in the real window: navigation, the theme
// cycle and its persistence, the language switch, and the window buttons.
// A window manager runs for this file only, since minimizing and maximizing
// mean nothing on a bare X server.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { PROJECT_VERSION } from "./version.mjs";
import { openLivePage, startDriver, startWindowManager, stopAll, until } from "./setup.mjs";

// Set to a folder to keep one screenshot per palette there.
const shotDir = process.env.OSTRADA_SCREENSHOTS;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let wm;
let driver;
let s;

// The page is rendered by its script after the load; wait for the chrome.
async function openWindow() {
  s = await openLivePage(driver);
}

// Pages other than the first are fetched on their first showing: wait for the page.
async function showView(id) {
  await click(`nav [data-view="${id}"]`);
  await until(`the ${id} page`, async () =>
    (await s.run((v) => document.querySelector(`main[data-view="${v}"]`)?.childElementCount > 0, id)).value,
  );
}

const invoke = (cmd, args) => s.run((c, a) => window.__OSTRADA__.invoke(c, a), cmd, args ?? null);
const click = async (css) => s.click(await s.find(css));

// The state of the sans-serif face that claims a character ("none" when no face does);
// the first face is declared twice (by the skeleton's sheet too): loaded when either is.
const statusOf = async (ch) =>
  (
    await s.run((cp) => {
      const claims = (f) =>
        f.unicodeRange.split(",").some((r) => {
          const [a, b] = r.trim().replace(/^U\+/i, "").split("-").map((h) => parseInt(h, 16));
          return cp >= a && cp <= (b ?? a);
        });
      const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "Pretendard Variable" && claims(f));
      return faces.find((f) => f.status === "loaded")?.status ?? faces[0]?.status ?? "none";
    }, ch.codePointAt(0))
  ).value;

// What the chrome shows, read in one go.
const chrome = async () =>
  (
    await s.run(() => ({
      nav: [...document.querySelectorAll("nav button")].map((b) => b.textContent),
      current: document.querySelector("nav [aria-current=page]")?.getAttribute("data-view") ?? null,
      viewTitle: document.querySelector("[data-testid=view-title]").textContent,
      status: document.querySelector("[data-testid=status-bar]").textContent,
      titleButtons: [...document.querySelector("header").querySelectorAll("button")].map((b) => b.getAttribute("aria-label")),
      theme: document.querySelector("[data-testid=theme-button]").getAttribute("data-theme"),
      rootClasses: [...document.documentElement.classList].sort().join(" "),
      prefersDark: matchMedia("(prefers-color-scheme: dark)").matches,
      stored: JSON.parse(localStorage.getItem("ostrada-settings") ?? "null"),
      main: document.querySelector("main").textContent,
    }))
  ).value;

async function screenshot(name) {
  if (!shotDir) return;
  mkdirSync(shotDir, { recursive: true });
  await sleep(300); // let the palette's transitions settle
  const png = await s.request("GET", "/screenshot");
  writeFileSync(join(shotDir, `${name}.png`), Buffer.from(png, "base64"));
}

before(async () => {
  wm = await startWindowManager();
  driver = await startDriver();
  await openWindow();
});

after(() => stopAll({ session: s, driver, wm }));

describe("chrome", () => {
  test("five page buttons, the home-page button and the first view", async () => {
    const c = await chrome();
    assert.deepEqual(c.nav, ["RTU", "TCP", "Cnet", "스크립트", "Brenvik", "설정"]);
    assert.equal(c.current, "modbus_rtu");
    assert.equal(c.viewTitle, "Modbus RTU");
    assert.match(c.status, /^연결 끊김·Master · — · 19200 8N1 · Unit 1v0\.1\.0$/);
    assert.deepEqual(c.titleButtons, ["다크 테마", "최소화", "최대화 / 복원", "닫기"]);
    assert.match(c.main, /연결 설정/);
    // The first view loads only the faces its texts need: not the Japanese
    // one, nor the one with the Hangul syllables that no page text uses.
    assert.deepEqual([await statusOf("A"), await statusOf("あ"), await statusOf("뷁")], ["loaded", "unloaded", "unloaded"]);

    await showView("settings");
    const settings = await chrome();
    assert.equal(settings.current, "settings");
    assert.equal(settings.viewTitle, "환경 설정");
    assert.equal(settings.status, `환경 설정v${PROJECT_VERSION}`);
    // The preset folder comes from the back end.
    const dir = await until("the preset folder", async () => {
      const text = (await s.run(() => document.querySelector("[data-testid=preset-dir]").textContent)).value;
      return text.startsWith("/") && text;
    });
    assert.ok(dir.endsWith("/presets"), dir);
    await showView("modbus_rtu");
  });

  // The main area is laid out on its own: a page that arrives later is laid
  // out from there, and must still take the area's whole height.
  test("every page fills the main area from its first showing on", async () => {
    for (const view of ["modbus_tcp", "ls_cnet", "script", "settings", "modbus_rtu"]) {
      await showView(view);
      const box = (
        await s.run(() => {
          const main = document.querySelector("main");
          const cs = getComputedStyle(main);
          const inner = main.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
          return { inner, page: main.firstElementChild.getBoundingClientRect().height };
        })
      ).value;
      assert.ok(box.inner > 300 && Math.abs(box.page - box.inner) < 1, `${view}: ${JSON.stringify(box)}`);
    }
  });

  // This web view carries a MessageChannel's messages through another
  // process; the view library's renders and effects go by messages to the
  // window instead.
  test("showing pages schedules the page's work without a MessageChannel", async () => {
    await s.run(() => {
      window.__portPosts = 0;
      const post = (window.__portPost = MessagePort.prototype.postMessage);
      MessagePort.prototype.postMessage = function (...args) {
        window.__portPosts++;
        return post.apply(this, args);
      };
    });
    await showView("script");
    await showView("modbus_tcp");
    await showView("modbus_rtu");
    await sleep(300);
    const posts = (
      await s.run(() => {
        MessagePort.prototype.postMessage = window.__portPost;
        return window.__portPosts;
      })
    ).value;
    assert.equal(posts, 0);
  });

  test("the theme button cycles dark, gray, light, system and back, persisting each choice", async () => {
    const start = await chrome();
    assert.equal(start.theme, "dark");
    assert.equal(start.rootClasses, "dark");
    await screenshot("palette-dark");

    const seen = [];
    for (let i = 0; i < 4; i++) {
      await click("[data-testid=theme-button]");
      const c = await chrome();
      seen.push([c.theme, c.stored.state.theme, c.rootClasses, c.titleButtons[0]]);
      if (c.theme === "gray") await screenshot("palette-gray");
      if (c.theme === "light") await screenshot("palette-light");
      if (c.theme === "system") assert.equal(c.rootClasses, c.prefersDark ? "dark" : "");
    }
    const systemPalette = seen[2][2];
    assert.deepEqual(seen, [
      ["gray", "gray", "gray", "그레이 테마"],
      ["light", "light", "", "라이트 테마"],
      ["system", "system", systemPalette, "시스템 테마"],
      ["dark", "dark", "dark", "다크 테마"],
    ]);
  });

  test("the chosen theme survives a restart", async () => {
    await click("[data-testid=theme-button]");
    assert.equal((await chrome()).theme, "gray");
    await s.close();
    await openWindow();
    const c = await chrome();
    assert.equal(c.theme, "gray");
    assert.equal(c.rootClasses, "gray");
    // Back to the default for what follows.
    for (let i = 0; i < 3; i++) await click("[data-testid=theme-button]");
    assert.equal((await chrome()).theme, "dark");
  });

  test("English changes the navigation, the title-bar tooltips and the status bar at once; pages stay Korean", async () => {
    await showView("settings");
    await click('[aria-label="언어"]');
    const english = await until("the language list", async () => {
      try {
        return await s.find('[role="option"][data-state]:nth-child(2)');
      } catch {
        return null;
      }
    });
    await s.click(english);
    const c = await until("English chrome", async () => {
      const now = await chrome();
      return now.nav[3] === "Script" && now;
    });
    assert.deepEqual(c.nav, ["RTU", "TCP", "Cnet", "Script", "Brenvik", "Settings"]);
    assert.equal(c.viewTitle, "Preferences");
    assert.equal(c.status, `Preferencesv${PROJECT_VERSION}`);
    assert.deepEqual(c.titleButtons, ["Dark theme", "Minimize", "Maximize / Restore", "Close"]);
    assert.equal(c.stored.state.language, "en");
    assert.match(c.main, /일반.*테마.*언어.*세션당 최대 로그 라인/);

    await showView("modbus_tcp");
    const tcp = await chrome();
    assert.equal(tcp.viewTitle, "Modbus TCP");
    assert.match(tcp.status, /^Disconnected·Client · 127\.0\.0\.1:502 · Unit 1v0\.1\.0$/);
    assert.match(tcp.main, /연결 설정.*통신 로그/);
  });

  test("a double click on the title bar's drag region maximizes and restores; a drag moves the window", async () => {
    // Real pointer events from the X server, as a person's mouse makes them,
    // so that the window manager takes part as it would on a desktop.
    const xdo = (...args) => {
      const r = spawnSync("xdotool", args, { encoding: "utf8", timeout: 5000 });
      assert.equal(r.status, 0, `xdotool ${args.join(" ")}: ${r.stderr}`);
      return r.stdout;
    };
    const win = xdo("search", "--onlyvisible", "--name", "^Ostrada$").trim().split("\n")[0];
    const position = () => xdo("getwindowgeometry", win).match(/Position: (\d+),(\d+)/).slice(1, 3).map(Number);
    const isMaximized = async () => (await invoke("window:is_maximized")).value;
    // The middle of the spacer between the view title and the buttons, where
    // it is now: a maximized window lays its title bar out wider.
    const spacer = async () =>
      (await s.run(() => {
        const r = document.querySelector("header > [data-ostrada-drag-region]:nth-child(2)").getBoundingClientRect();
        return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
      })).value.map(String);
    // Presses closer together than the double-click time count on (3, 4, ...),
    // so each double click waits for the last one to be over.
    const doubleClick = async () => {
      await sleep(600);
      xdo("mousemove", "--window", win, ...(await spacer()), "click", "--repeat", "2", "--delay", "80", "1");
    };

    assert.equal(await isMaximized(), false);
    const restored = position();
    await doubleClick();
    await until("maximized by the double click", isMaximized);
    await doubleClick();
    await until("restored by the second double click", async () => !(await isMaximized()));
    await until("the old place", () => position().join() === restored.join());

    await sleep(600);
    xdo("mousemove", "--window", win, ...(await spacer()), "mousedown", "1");
    for (let i = 0; i < 10; i++) {
      xdo("mousemove_relative", "--", "10", "5");
      await sleep(30);
    }
    xdo("mouseup", "1");
    await until("the window moved with the pointer", () => {
      const [x, y] = position();
      return x === restored[0] + 100 && y === restored[1] + 50;
    }).catch((e) => assert.fail(`${e.message}: at ${position()}, from ${restored}`));
    assert.equal(await isMaximized(), false);
    // The window manager let the pointer go: the page takes clicks again.
    await doubleClick();
    await until("maximized after the move", isMaximized);
    await doubleClick();
    await until("restored after the move", async () => !(await isMaximized()));
  });

  test("a settings number field keeps the typed text until Enter or leaving it, then stores it bounded", async () => {
    await click('nav [data-view="settings"]');
    const field = await s.find('input[aria-label="세션당 최대 로그 라인"]');
    const read = async () =>
      (
        await s.run(() => ({
          shown: document.querySelector('input[aria-label="세션당 최대 로그 라인"]').value,
          stored: JSON.parse(localStorage.getItem("ostrada-settings") ?? "null")?.state.maxLogLines ?? null,
        }))
      ).value;
    const before = (await read()).stored;
    // Erased with Backspace and typed key by key, as a person does (a
    // WebDriver clear would leave the field and so commit the empty text).
    const typeOver = async (text) => {
      await s.click(field);
      await s.request("POST", `/element/${field}/value`, { text: "\uE003".repeat(8) + text });
    };

    await typeOver("500");
    assert.deepEqual(await read(), { shown: "500", stored: before });
    await s.request("POST", `/element/${field}/value`, { text: "\uE004" }); // Tab leaves the field
    assert.deepEqual(await read(), { shown: "500", stored: 500 });

    await typeOver("5");
    assert.deepEqual(await read(), { shown: "5", stored: 500 });
    await s.request("POST", `/element/${field}/value`, { text: "\uE007" }); // Enter
    assert.deepEqual(await read(), { shown: "100", stored: 100 });

    await typeOver("10000\uE004");
    assert.deepEqual(await read(), { shown: "10000", stored: 10000 });
  });

  test("the Japanese chrome is drawn with the embedded Japanese face", async () => {
    assert.notEqual(await statusOf("設"), "none");
    await click('nav [data-view="settings"]');
    await click('[aria-label="언어"]');
    const japanese = await until("the language list", async () => {
      try {
        return await s.find('[role="option"][data-state]:nth-child(3)');
      } catch {
        return null;
      }
    });
    await s.click(japanese);
    const c = await until("Japanese chrome", async () => {
      const now = await chrome();
      return now.nav.at(-1) === "設定" && now;
    });
    assert.equal(c.viewTitle, "環境設定");
    await until("the Japanese face", async () => (await statusOf("設")) === "loaded");
    assert.equal((await s.run(() => document.fonts.check('13px "Pretendard Variable"', "環境設定 日本語"))).value, true);

    await click('[aria-label="언어"]');
    await s.click(await until("the language list", async () => {
      try {
        return await s.find('[role="option"][data-state]:nth-child(1)');
      } catch {
        return null;
      }
    }));
    await until("Korean chrome", async () => (await chrome()).nav.at(-1) === "설정");
  });

  test("maximize toggles and minimize minimizes", async () => {
    const isMaximized = async () => (await invoke("window:is_maximized")).value;
    const size = async () => (await s.run(() => [innerWidth, innerHeight])).value;
    assert.equal(await isMaximized(), false);
    const restored = await size();

    await click("[data-testid=maximize-button]");
    await until("maximized", isMaximized);
    const maximized = await until("the larger page", async () => {
      const now = await size();
      return now[0] > restored[0] && now;
    });
    assert.ok(maximized[1] > restored[1]);

    await click("[data-testid=maximize-button]");
    await until("restored", async () => !(await isMaximized()));
    await until("the restored size", async () => (await size()).join() === restored.join());

    // Clicked from inside the page: a WebDriver click waits for a paint that
    // a minimized window never makes.
    await s.run(() => document.querySelector("[data-testid=minimize-button]").click());
    await until("minimized", async () => (await invoke("window:is_minimized")).value);
  });
});
