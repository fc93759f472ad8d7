import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Button } from "./Button";
import { Dialog } from "./Dialog";
import { NumberField } from "./NumberField";
import { StatusDot } from "./StatusDot";

afterEach(cleanup);

describe("kit components", () => {
  it("a Dialog without a title is still named for assistive technology", () => {
    render(<Dialog open onOpenChange={() => undefined}>본문</Dialog>);
    expect(screen.getByRole("dialog", { name: "대화상자" })).toBeTruthy();
  });

  it("a Dialog with a title has a close button labelled 닫기", () => {
    render(<Dialog open onOpenChange={() => undefined} title="프리셋" description="설명" />);
    expect(screen.getByRole("dialog", { name: "프리셋" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "닫기" })).toBeTruthy();
  });

  it.each([
    ["connected", undefined, true],
    ["listening", undefined, true],
    ["listening", false, false],
    ["connecting", undefined, false],
    ["disconnected", true, false],
  ] as const)("a StatusDot for %s (pulse %s) pulses: %s", (state, pulse, pulses) => {
    const { container } = render(<StatusDot state={state} pulse={pulse} />);
    expect(container.firstElementChild!.classList.contains("status-dot-connected")).toBe(pulses);
  });

  it("a loading Button is disabled and shows its spinner before the label", () => {
    render(<Button loading>연결 중…</Button>);
    const button = screen.getByRole("button", { name: /연결 중…/ });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(button.firstElementChild?.getAttribute("role")).toBe("status");
  });
});

describe("NumberField", () => {
  function renderField(props: { value?: number; min?: number; max?: number; integer?: boolean } = {}) {
    const committed: number[] = [];
    const { rerender } = render(
      <NumberField aria-label="주기" value={props.value ?? 1000} min={props.min} max={props.max} integer={props.integer}
        onCommit={(n) => committed.push(n)} />,
    );
    const input = screen.getByRole("textbox", { name: "주기" }) as HTMLInputElement;
    return { input, committed, rerender };
  }
  const typeInto = (input: HTMLInputElement, steps: string[]) => {
    fireEvent.focus(input);
    for (const text of steps) fireEvent.change(input, { target: { value: text } });
  };

  it("keeps the text as typed while focused and stores only on commit, within the bounds", () => {
    const cases: { typed: string[]; min?: number; max?: number; commit: "blur" | "enter"; shown: string[]; stored: number[] }[] = [
      { typed: ["5", "50", "500"], min: 100, commit: "blur", shown: ["5", "50", "500"], stored: [500] },
      { typed: ["5"], min: 100, commit: "blur", shown: ["5"], stored: [100] },
      { typed: ["5"], min: 100, commit: "enter", shown: ["5"], stored: [100] },
      { typed: ["90000"], max: 65535, commit: "enter", shown: ["90000"], stored: [65535] },
      { typed: [""], min: 100, commit: "blur", shown: [""], stored: [] },
      { typed: ["1000"], commit: "blur", shown: ["1000"], stored: [] },
    ];
    for (const c of cases) {
      const { input, committed } = renderField({ min: c.min, max: c.max });
      const shown: string[] = [];
      fireEvent.focus(input);
      for (const text of c.typed) {
        fireEvent.change(input, { target: { value: text } });
        shown.push(input.value);
      }
      expect(committed).toEqual([]);
      if (c.commit === "enter") fireEvent.keyDown(input, { key: "Enter" });
      else fireEvent.blur(input);
      expect({ typed: c.typed, shown, stored: committed }).toEqual({ typed: c.typed, shown: c.shown, stored: c.stored });
      cleanup();
    }
  });

  it("drops characters that cannot belong to the number as they are typed", () => {
    const cases: [string, boolean | undefined, number | undefined, string][] = [
      ["250ms", undefined, 0, "250"],
      ["1a2b3", undefined, 0, "123"],
      ["-12", undefined, 0, "12"],
      ["-12", undefined, -100, "-12"],
      ["1.5", undefined, 0, "15"],
      ["1.5.2x", false, 0, "1.52"],
    ];
    for (const [typed, integer, min, shown] of cases) {
      const { input } = renderField({ integer, min });
      typeInto(input, [typed]);
      expect([typed, input.value]).toEqual([typed, shown]);
      cleanup();
    }
    const { input } = renderField();
    typeInto(input, ["12", "12x"]);
    expect(input.value).toBe("12");
  });

  it("shows the stored value after the commit and when not focused; Escape restores it", () => {
    const { input, committed, rerender } = renderField({ value: 1000, min: 100 });
    expect(input.value).toBe("1000");
    typeInto(input, ["7"]);
    fireEvent.keyDown(input, { key: "Enter" });
    expect([input.value, committed]).toEqual(["100", [100]]);
    typeInto(input, ["42"]);
    fireEvent.keyDown(input, { key: "Escape" });
    expect(input.value).toBe("1000");
    fireEvent.blur(input);
    rerender(<NumberField aria-label="주기" value={300} min={100} onCommit={(n) => committed.push(n)} />);
    expect(input.value).toBe("300");
  });
});
