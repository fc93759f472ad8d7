import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSettingsStore } from "../stores/settings";
import { applyTheme, resolveTheme, THEME_CYCLE, useAppliedTheme } from "./theme";

// A colour-scheme preference that the test can flip, as the OS would.
function fakeColourScheme(initiallyDark: boolean) {
  let dark = initiallyDark;
  const listeners = new Set<(e: MediaQueryListEvent) => void>();
  vi.stubGlobal("matchMedia", (query: string) => ({
    media: query,
    get matches() {
      return dark;
    },
    addEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.add(l),
    removeEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.delete(l),
  }));
  return {
    set(next: boolean) {
      dark = next;
      for (const l of [...listeners]) l({ matches: next } as MediaQueryListEvent);
    },
    listenerCount: () => listeners.size,
  };
}

const rootClasses = () => [...document.documentElement.classList].sort().join(" ");

describe("resolveTheme and applyTheme", () => {
  it.each([
    ["dark", false, "dark"],
    ["gray", true, "gray"],
    ["light", true, "light"],
    ["system", true, "dark"],
    ["system", false, "light"],
  ] as const)("%s with the OS preferring dark=%s gives %s", (theme, prefersDark, palette) => {
    expect(resolveTheme(theme, prefersDark)).toBe(palette);
  });

  it.each([
    ["dark", "dark"],
    ["gray", "gray"],
    ["light", ""],
  ] as const)("palette %s leaves the root classes %j", (palette, classes) => {
    document.documentElement.className = "dark gray";
    applyTheme(palette);
    expect(rootClasses()).toBe(classes);
  });

  it("the title-bar cycle passes every theme once and returns", () => {
    const seen = ["dark"];
    for (let i = 0; i < 4; i++) seen.push(THEME_CYCLE[seen[seen.length - 1] as keyof typeof THEME_CYCLE]);
    expect(seen).toEqual(["dark", "gray", "light", "system", "dark"]);
  });
});

describe("useAppliedTheme", () => {
  function Probe() {
    useAppliedTheme();
    return null;
  }
  beforeEach(() => {
    document.documentElement.className = "";
    useSettingsStore.setState({ theme: "dark" });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("follows the OS live while the theme is system, and stops listening after", () => {
    const os = fakeColourScheme(false);
    render(<Probe />);
    expect(rootClasses()).toBe("dark");

    act(() => useSettingsStore.getState().setTheme("system"));
    expect(rootClasses()).toBe("");
    act(() => os.set(true));
    expect(rootClasses()).toBe("dark");
    act(() => os.set(false));
    expect(rootClasses()).toBe("");

    act(() => useSettingsStore.getState().setTheme("gray"));
    expect(rootClasses()).toBe("gray");
    expect(os.listenerCount()).toBe(0);
    act(() => os.set(true));
    expect(rootClasses()).toBe("gray");
  });
});
