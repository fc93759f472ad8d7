import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Sparkline, sparklineShape } from "./Sparkline";

describe("Sparkline", () => {
  it("spreads the values over 120 by 32, lowest at y 30.5 and highest at y 1.5", () => {
    expect(sparklineShape([10, 20, 15])).toEqual({
      line: "0.0,30.5 60.0,1.5 120.0,16.0",
      area: "0.0,32.0 0.0,30.5 60.0,1.5 120.0,16.0 120.0,32.0",
    });
    // Equal values have no range: all sit on the bottom line.
    expect(sparklineShape([7, 7]).line).toBe("0.0,30.5 120.0,30.5");
  });

  it("waits for two values before drawing", () => {
    const { container, rerender } = render(<Sparkline values={[3]} />);
    expect(container.textContent).toBe("데이터 수집 중…");
    rerender(<Sparkline values={[3, 4]} />);
    expect(container.querySelector("svg")?.getAttribute("viewBox")).toBe("0 0 120 32");
    expect(container.querySelector("polyline")?.getAttribute("vector-effect")).toBe("non-scaling-stroke");
  });
});
