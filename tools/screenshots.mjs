// One screenshot of every page in every palette of the real window, with a
// few log lines on the protocol pages, for comparing the look before and
// after a change of the style sheet side by side.
//
//   OSTRADA_BINARY=build/ostrada xvfb-run -a -s "-screen 0 1440x900x24" \
//     node tools/screenshots.mjs OUT_DIR
//
// The screen is the window's size, so the window fills it; SHOT_SIZE (e.g.
// "1080x700", the window's minimum) sets the window smaller, and the files end
// in -1080x700. The log lines carry fixed times, so two sets differ only where
// the drawing does. Each protocol page has a preset with watched symbols active.
// SHOT_DIALOGS (e.g. "modbus_rtu,ls_cnet", both by default; "" for none): the
// Preset Manager opened from those pages on its symbol table, in each palette,
// in files named presets-PROTOCOL-PALETTE.
import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

import { choose } from "../tests/e2e/page.mjs";
import { Driver } from "../tests/e2e/webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
const out = process.argv[2];
if (!binary || !out) throw new Error("usage: OSTRADA_BINARY=... node tools/screenshots.mjs OUT_DIR");
mkdirSync(out, { recursive: true });

const VIEWS = (process.env.SHOT_VIEWS ?? "modbus_rtu,modbus_tcp,ls_cnet,script,settings").split(",");
const PALETTES = ["dark", "gray", "light"];
const DIALOGS = (process.env.SHOT_DIALOGS ?? "modbus_rtu,ls_cnet").split(",").filter(Boolean);
// SHOT_LANGS: the chrome's languages to take, e.g. "ko,en,ja" (Korean alone by
// default); the files of the others end in -en and -ja.
const LANGS = (process.env.SHOT_LANGS ?? "ko").split(",");
const SIZE = process.env.SHOT_SIZE ? process.env.SHOT_SIZE.split("x").map(Number) : null;
const sizeSuffix = SIZE ? `-${SIZE.join("x")}` : "";

const modbusSymbol = (name, address, watch = true) => ({ name, address, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch });
const PRESETS = [
  { presetName: "Shot RTU", protocol: "modbus_rtu", connection: {}, symbols: ["TEMP", "PRESSURE", "FLOW", "LEVEL", "SPEED"].map((n, i) => modbusSymbol(n, 40001 + i)) },
  { presetName: "Shot TCP", protocol: "modbus_tcp", connection: {}, symbols: ["TEMP", "PRESSURE", "FLOW", "LEVEL", "SPEED"].map((n, i) => modbusSymbol(n, 40001 + i)) },
  {
    presetName: "Shot Cnet",
    protocol: "ls_cnet",
    connection: {},
    symbols: ["TEMP", "PRESSURE", "FLOW", "LEVEL", "SPEED"].map((name, i) => ({ name, device: `%MW${100 + i}`, dataType: "word", watch: true })),
  },
];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The screen's own pixels (what the operator sees), not a re-rendered snapshot of the page.
function shoot(name, lang) {
  const file = join(out, `${name}${lang === "ko" ? "" : `-${lang}`}${sizeSuffix}.png`);
  const crop = SIZE ? ["-crop", `${SIZE[0]}x${SIZE[1]}+0+0`] : [];
  const shot = spawnSync("import", ["-window", "root", ...crop, file], { timeout: 20000 });
  if (shot.status !== 0) throw new Error(`import: ${shot.stderr}`);
}

const driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
try {
  const s = await driver.newSession();
  if (SIZE) await s.request("POST", "/window/rect", { width: SIZE[0], height: SIZE[1] });
  await s.run(async (presets) => {
    for (const p of presets) await window.__OSTRADA__.invoke("save_preset_file", { presetName: p.presetName, content: JSON.stringify(p) });
  }, PRESETS);
  for (const lang of LANGS) {
    // The language is a stored setting, read when the page starts.
    await s.run((l) => {
      const st = JSON.parse(localStorage.getItem("ostrada-settings") ?? '{"state":{},"version":0}');
      st.state.language = l;
      localStorage.setItem("ostrada-settings", JSON.stringify(st));
      location.reload();
    }, lang);
    await sleep(500);
    await s.run(async () => {
      for (let i = 0; i < 200 && !document.querySelector("#root nav button"); i++) await new Promise((r) => setTimeout(r, 50));
    });
    // Some traffic on every protocol page: each direction, a message, a long frame.
    await s.run(async () => {
      const base = Date.UTC(2026, 0, 2, 3, 4, 5, 678);
      const lines = [
        ["tx", "01030000000AC5CD", null, null],
        ["rx", "010314000100020003000400050006000700080009000AB1C2", null, 12.345],
        ["error", null, "응답 시간 초과 (1000 ms)", null],
        ["info", null, "연결됨: 127.0.0.1:502", null],
        ["tx", "0106000100FF9814", null, null],
        ["rx", "0106000100FF9814", null, 0.4],
      ];
      for (const sessionId of ["modbus_rtu", "modbus_tcp", "ls_cnet"])
        for (let i = 0; i < 18; i++) {
          const [direction, hex, message, elapsedMs] = lines[i % lines.length];
          await window.__OSTRADA__.emit("comm-log", { sessionId, direction, hex, message, timestampMs: base + i * 37, elapsedMs });
        }
      await new Promise((r) => setTimeout(r, 300));
    });
    for (const p of PRESETS) {
      await s.run((v) => document.querySelector(`nav button[data-view="${v}"]`).click(), p.protocol);
      await sleep(300);
      await choose(s, `[data-testid="preset-picker-${p.protocol}"] [aria-label="Preset"]`, p.presetName);
    }
    for (const palette of PALETTES) {
      await s.run(async (p) => {
        for (let i = 0; i < 4 && document.querySelector("[data-testid=theme-button]").dataset.theme !== p; i++) {
          document.querySelector("[data-testid=theme-button]").click();
          await new Promise((r) => setTimeout(r, 50));
        }
      }, palette);
      for (const view of VIEWS) {
        await s.run(async (v) => {
          document.querySelector(`nav button[data-view="${v}"]`).click();
          await new Promise((r) => setTimeout(r, 50));
        }, view);
        // Lazily loaded pages and fonts arrive; scroll bars fade in.
        await sleep(900);
        shoot(`${view}-${palette}`, lang);
      }
      for (const protocol of DIALOGS) {
        const name = PRESETS.find((p) => p.protocol === protocol).presetName;
        await s.run(async (p, name) => {
          const wait = async (find) => {
            for (let i = 0; i < 100; i++) {
              const el = find();
              if (el) return el;
              await new Promise((r) => setTimeout(r, 50));
            }
            throw new Error(`the preset manager of ${p} did not open`);
          };
          document.querySelector(`nav button[data-view="${p}"]`).click();
          const manage = await wait(() => [...document.querySelectorAll(`[data-testid="preset-picker-${p}"] button`)].find((b) => b.textContent.trim() === "관리"));
          manage.click();
          // The manager keeps the preset chosen the last time it was open.
          const entry = await wait(() => document.querySelector(`[data-testid=preset-manager] [data-preset="${name}"]`));
          entry.click();
          // The tabs answer the pointer going down, not a click.
          const tab = await wait(() => [...document.querySelectorAll("[data-testid=preset-manager] [role=tab]")].find((t) => t.textContent.startsWith("심볼")));
          tab.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
          await wait(() => document.querySelector("[data-testid=symbol-editor] tr[data-row]"));
        }, protocol, name);
        // The pointer rests on the dialog's backdrop: a choice made earlier in
        // the page can leave it over a button of the dialog, lit by its hover.
        await s.request("POST", "/actions", {
          actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", duration: 0, x: 10, y: 450, origin: "viewport" }] }],
        });
        // The dialog's entrance and its faces.
        await sleep(900);
        shoot(`presets-${protocol}-${palette}`, lang);
        await s.run(async () => {
          document.querySelector("[role=dialog] button[aria-label='닫기']").click();
          for (let i = 0; i < 100 && document.querySelector("[data-testid=preset-manager]"); i++) await new Promise((r) => setTimeout(r, 50));
        });
        await sleep(300);
      }
    }
  }
  await s.close();
} finally {
  driver.stop();
}
console.log(`screenshots in ${out}`);
