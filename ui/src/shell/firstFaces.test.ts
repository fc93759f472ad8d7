import { afterEach, describe, expect, it, vi } from "vitest";
import { FIRST_FACES, firstFacesLoaded } from "./firstFaces";

describe("firstFacesLoaded", () => {
  afterEach(() => vi.useRealTimers());

  const settled = async (p: Promise<void>) => {
    let done = false;
    void p.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    return () => done;
  };

  it.each([
    ["both faces load", () => Promise.resolve([] as FontFace[]), 0, true],
    ["a face fails to load", () => Promise.reject(new Error("bad font")), 0, true],
    ["the faces never load: not before the cap", () => new Promise<FontFace[]>(() => undefined), 399, false],
    ["the faces never load: at the cap", () => new Promise<FontFace[]>(() => undefined), 400, true],
  ])("%s", async (_, load, advance, resolved) => {
    vi.useFakeTimers();
    const fonts = { load: vi.fn((_font: string) => load()) };
    const done = await settled(firstFacesLoaded(fonts));
    await vi.advanceTimersByTimeAsync(advance);
    expect(done()).toBe(resolved);
    expect(fonts.load.mock.calls.map((c) => c[0])).toEqual(FIRST_FACES);
  });

  it("a page without a font set renders at once", async () => {
    await expect(firstFacesLoaded(undefined)).resolves.toBeUndefined();
  });
});
