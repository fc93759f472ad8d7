import { beforeEach, describe, expect, it, vi } from "vitest";

// Each case loads the store afresh, as a page start does, over what local storage holds.
async function freshStore(stored?: string) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem("ostrada-settings", stored);
  vi.resetModules();
  return (await import("./settings")).useSettingsStore;
}

const record = () => JSON.parse(localStorage.getItem("ostrada-settings") ?? "null");

describe("SettingsStore", () => {
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => undefined));

  it("starts with the defaults", async () => {
    const store = await freshStore();
    expect(store.getState()).toMatchObject({
      theme: "dark",
      language: "ko",
      maxLogLines: 10000,
      watchIntervalMs: 1000,
      repeatIntervalMs: 1000,
    });
  });

  it.each([
    ["setMaxLogLines", "maxLogLines", 5, 100],
    ["setMaxLogLines", "maxLogLines", 100, 100],
    ["setMaxLogLines", "maxLogLines", 250_000, 250_000],
    ["setMaxLogLines", "maxLogLines", 1_000_000, 1_000_000],
    ["setMaxLogLines", "maxLogLines", 999_999_999, 1_000_000],
    ["setWatchIntervalMs", "watchIntervalMs", 20, 50],
    ["setWatchIntervalMs", "watchIntervalMs", 51, 51],
    ["setRepeatIntervalMs", "repeatIntervalMs", 20, 20],
    ["setRepeatIntervalMs", "repeatIntervalMs", 3, 10],
  ] as const)("%s(%d) stores %s = %d", async (action, field, input, expected) => {
    const store = await freshStore();
    store.getState()[action](input);
    expect(store.getState()[field]).toBe(expected);
    expect(record().state[field]).toBe(expected);
  });

  it("writes the record after every change, with exactly the five fields and version 0", async () => {
    const store = await freshStore();
    store.getState().setTheme("gray");
    expect(record()).toEqual({
      state: { theme: "gray", language: "ko", maxLogLines: 10000, watchIntervalMs: 1000, repeatIntervalMs: 1000 },
      version: 0,
    });
    store.getState().setLanguage("ja");
    expect(record().state.language).toBe("ja");
    expect(Object.keys(JSON.parse(localStorage.getItem("ostrada-settings")!))).toEqual(["state", "version"]);
  });

  it("restores a stored record before first use, keeping defaults for missing keys", async () => {
    const store = await freshStore(JSON.stringify({ state: { maxLogLines: 500, theme: "light" }, version: 0 }));
    expect(store.getState()).toMatchObject({ maxLogLines: 500, theme: "light", language: "ko", watchIntervalMs: 1000 });
  });

  it.each([
    ["not JSON", "{oops"],
    ["another version", JSON.stringify({ state: { theme: "light" }, version: 3 })],
    ["values of the wrong kind", JSON.stringify({ state: { theme: "pink", language: 7, maxLogLines: "lots" }, version: 0 })],
  ])("keeps the defaults over a record with %s", async (_, stored) => {
    const store = await freshStore(stored);
    expect(store.getState()).toMatchObject({ theme: "dark", language: "ko", maxLogLines: 10000 });
  });

  it("reads a hand-edited record field by field: bad fields take their defaults, sound ones stay", async () => {
    const store = await freshStore(
      JSON.stringify({ state: { theme: 3, language: null, maxLogLines: "500", watchIntervalMs: -20, repeatIntervalMs: 250 }, version: 0 }),
    );
    // A negative interval is a number: the setting's own lower bound applies, as to anything typed.
    expect(store.getState()).toMatchObject({ theme: "dark", language: "ko", maxLogLines: 10000, watchIntervalMs: 50, repeatIntervalMs: 250 });
  });

  it("puts every setting back on reset and stores that", async () => {
    const store = await freshStore(JSON.stringify({ state: { theme: "light", maxLogLines: 500 }, version: 0 }));
    store.getState().reset();
    expect(store.getState()).toMatchObject({ theme: "dark", language: "ko", maxLogLines: 10000, watchIntervalMs: 1000, repeatIntervalMs: 1000 });
    expect(JSON.parse(localStorage.getItem("ostrada-settings")!).state.theme).toBe("dark");
  });

  it.each([
    ["a stored record of another theme", JSON.stringify({ state: { theme: "dark", maxLogLines: 500 }, version: 0 }), "light"],
    ["no stored record", undefined, "light"],
  ])("takes the theme from the shell's record of the window's look over %s", async (_, stored, theme) => {
    Object.defineProperty(window, "__OSTRADA_WINDOW__", { value: { background: "#e4e8ef", theme }, configurable: true });
    try {
      const store = await freshStore(stored);
      expect(store.getState().theme).toBe(theme);
      if (stored) expect(store.getState().maxLogLines).toBe(500);
    } finally {
      delete (window as { __OSTRADA_WINDOW__?: unknown }).__OSTRADA_WINDOW__;
    }
  });

  it("keeps the page's own theme when the window's look names none", async () => {
    Object.defineProperty(window, "__OSTRADA_WINDOW__", { value: { background: "#0a0d12", theme: null }, configurable: true });
    try {
      const store = await freshStore(JSON.stringify({ state: { theme: "gray" }, version: 0 }));
      expect(store.getState().theme).toBe("gray");
    } finally {
      delete (window as { __OSTRADA_WINDOW__?: unknown }).__OSTRADA_WINDOW__;
    }
  });

  it("applies the bounds to a stored record too", async () => {
    const store = await freshStore(JSON.stringify({ state: { maxLogLines: 1, watchIntervalMs: 0 }, version: 0 }));
    expect(store.getState()).toMatchObject({ maxLogLines: 100, watchIntervalMs: 50 });
    const big = await freshStore(JSON.stringify({ state: { maxLogLines: 999_999_999 }, version: 0 }));
    expect(big.getState().maxLogLines).toBe(1_000_000);
  });
});
