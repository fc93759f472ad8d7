import { afterEach, describe, expect, it, vi } from "vitest";
import { APP_STYLE_ID, APP_STYLE_WAIT_MS, appStyleLoaded } from "./appStyle";

describe("appStyleLoaded", () => {
  afterEach(() => {
    vi.useRealTimers();
    document.getElementById(APP_STYLE_ID)?.remove();
  });

  const sheetLink = () => {
    const link = document.createElement("link");
    link.rel = "preload";
    link.id = APP_STYLE_ID;
    document.head.append(link);
    return link;
  };
  const settledAfter = async (p: Promise<void>, ms: number) => {
    let done = false;
    void p.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(ms);
    return done;
  };

  it("a page without the sheet's link (the development server) renders at once", async () => {
    await expect(appStyleLoaded()).resolves.toBeUndefined();
  });

  it.each(["load", "error"])("waits for the sheet until its %s", async (event) => {
    vi.useFakeTimers();
    const link = sheetLink();
    const loaded = appStyleLoaded();
    expect(link.rel).toBe("stylesheet"); // the preloaded sheet is put in force
    expect(await settledAfter(loaded, APP_STYLE_WAIT_MS - 1)).toBe(false);
    link.dispatchEvent(new Event(event));
    expect(await settledAfter(loaded, 0)).toBe(true);
  });

  it("a sheet that never comes holds the page back no longer than the cap", async () => {
    vi.useFakeTimers();
    sheetLink();
    expect(await settledAfter(appStyleLoaded(), APP_STYLE_WAIT_MS)).toBe(true);
  });
});
