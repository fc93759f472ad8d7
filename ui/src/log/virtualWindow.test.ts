import { describe, expect, it } from "vitest";
import { visibleRows } from "./virtualWindow";

describe("visibleRows", () => {
  it.each([
    // top, height, count → first, end
    [0, 440, 10000, 0, 32], // 20 visible rows + 12 below
    [0, 440, 5, 0, 5],
    [0, 0, 0, 0, 0],
    [22 * 100, 440, 10000, 88, 132],
    [22 * 100 + 11, 440, 10000, 88, 133], // a row cut at the top and one at the bottom
    [22 * 9990, 220, 10000, 9978, 10000],
    [5000, 300, 50, 50, 50], // offset past a list that shrank: nothing to draw
  ])("top %i, height %i, %i rows: rows %i to %i", (top, height, count, first, end) => {
    expect(visibleRows(top, height, count)).toEqual({ first, end });
  });
});
