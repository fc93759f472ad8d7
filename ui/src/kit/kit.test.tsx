import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { Dialog } from "./Dialog";
import { NumberField } from "./NumberField";
import { Select } from "./Select";
import { Tooltip, TooltipProvider } from "./Tooltip";
import { PainterContext } from "./painter";
import { paintByHand } from "./paintByHand";
import { SteppedSpinner } from "./Spinner";
import { easeOut, pulseAt, StatusDot } from "./StatusDot";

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

describe("the status dot's pulse", () => {
  // CSS's ease-out, cubic-bezier(0, 0, 0.58, 1), solved independently.
  it.each([
    [0, 0],
    [0.1, 0.160572],
    [0.25, 0.378138],
    [0.5, 0.684643],
    [0.75, 0.906535],
    [1, 1],
  ])("easeOut(%s) is %s", (p, y) => expect(easeOut(p)).toBeCloseTo(y, 5));

  it.each([
    // t (ms), radius of an 8 px dot's ring, opacity
    [0, 4, 0.45],
    [700, 4 + 5 * 0.684643, 0.45 * (1 - 0.684643)],
    [1400, 9, 0],
    [1999, 9, 0],
    [2000, 4, 0.45],
    [4700, 4 + 5 * 0.684643, 0.45 * (1 - 0.684643)],
  ])("at %s ms the ring is %s px wide and %s opaque", (t, radius, opacity) => {
    const at = pulseAt(t, 8);
    expect(at.radius).toBeCloseTo(radius, 4);
    expect(at.opacity).toBeCloseTo(opacity, 4);
  });

  it("a live dot's ring and a stepped spinner move in steps on the painter's frames until they leave", () => {
    const { painter, frame: runFrame, waiting } = paintByHand();
    const drawAt = (now: number) => runFrame(now);
    const view = (state: "listening" | "disconnected") => (
      <PainterContext.Provider value={painter}>
        <StatusDot state={state} size={8} />
        {state === "listening" && <SteppedSpinner />}
      </PainterContext.Provider>
    );
    const { container, rerender } = render(view("listening"));
    const ring = container.querySelector<HTMLElement>(".status-dot-ring")!;
    const spinner = container.querySelector<HTMLElement>('[role="status"]')!.parentElement!;
    drawAt(700);
    expect(ring.style.clipPath).toBe("circle(7.5px)");
    expect(ring.style.opacity).toBe("0.14");
    expect(spinner.style.transform).toBe("rotate(225deg)");
    // Grown, the ring is faded until the next period, and not written meanwhile.
    drawAt(1450);
    expect(ring.style.opacity).toBe("0");
    let writes = 0;
    for (const key of ["clipPath", "opacity"] as const) {
      let value = ring.style[key];
      Object.defineProperty(ring.style, key, { configurable: true, get: () => value, set: (v: string) => void (writes++, (value = v)) });
    }
    drawAt(1900);
    expect(writes).toBe(0);
    drawAt(2000);
    expect(ring.style.clipPath).toBe("circle(5.25px)");
    expect(spinner.style.transform).toBe("rotate(0deg)");
    rerender(view("disconnected"));
    expect(container.querySelector(".status-dot-ring")).toBeNull();
    runFrame(2100);
    expect(waiting()).toBe(0);
  });

  it("a live dot changes four times a period, and asks for no frame while nothing else is drawn", () => {
    const { painter, frame: runFrame, ran } = paintByHand();
    const { container } = render(
      <PainterContext.Provider value={painter}>
        <StatusDot state="connected" size={8} />
      </PainterContext.Provider>,
    );
    runFrame(1990);
    const ring = container.querySelector<HTMLElement>(".status-dot-ring")!;
    let changes = 0;
    // The ring's size changes at every step.
    let value = ring.style.clipPath;
    Object.defineProperty(ring.style, "clipPath", { configurable: true, get: () => value, set: (v: string) => void (changes++, (value = v)) });
    const frames = ran();
    // A clock of 250 Hz over two whole periods.
    for (let t = 2000; t < 6000; t += 4) runFrame(t);
    expect(changes).toBe(8);
    expect(ran()).toBe(frames);
  });
});

it("a Tooltip renders nothing of its bubble until its trigger is focused, and goes on Escape", () => {
  // The bubble is placed by the primitive's positioning, which watches sizes.
  vi.stubGlobal("ResizeObserver", class { observe() {} unobserve() {} disconnect() {} });
  render(
    <TooltipProvider>
      <Tooltip content="로그 지우기">
        <button type="button">x</button>
      </Tooltip>
    </TooltipProvider>,
  );
  expect(screen.queryByRole("tooltip")).toBeNull();
  fireEvent.focus(screen.getByRole("button"));
  expect(screen.getByRole("tooltip").textContent).toBe("로그 지우기");
  fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
  expect(screen.queryByRole("tooltip")).toBeNull();
  vi.unstubAllGlobals();
});

describe("Select", () => {
  const options = [
    { value: "9600", label: "9600 bps" },
    { value: "19200", label: "19200 bps" },
    { value: "38400", label: "38400 bps", disabled: true },
    { value: "even", label: "Even" },
    { value: "none", label: "None" },
  ];
  const renderSelect = (value: string, onChange = vi.fn()) => {
    render(<Select aria-label="속도" value={value} onChange={onChange} options={options} placeholder="선택" />);
    return { trigger: screen.getByRole("combobox", { name: "속도" }), onChange };
  };

  it("closed, shows the chosen label (or the placeholder) and renders none of its options", () => {
    const { trigger } = renderSelect("19200");
    expect(trigger.textContent).toBe("19200 bps");
    expect(screen.queryByRole("option")).toBeNull();
    cleanup();
    expect(renderSelect("").trigger.textContent).toBe("선택");
  });

  it("opens its list from the keyboard and chooses an option from it", () => {
    const { trigger, onChange } = renderSelect("9600");
    fireEvent.keyDown(trigger, { key: "ArrowDown" });
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(options.map((o) => o.label));
    fireEvent.click(screen.getByRole("option", { name: "Even" }));
    expect(onChange).toHaveBeenCalledWith("even");
  });

  it.each([
    ["the next option starting with the letter", "9600", ["1"], "19200"],
    ["the first match again once past the last option", "none", ["e"], "even"],
    ["nothing for a letter that only a disabled option starts with", "9600", ["3"], null],
    ["typed text", "9600", ["n", "o"], "none"],
    ["letters in either case", "9600", ["E"], "even"],
  ])("typed on the closed trigger, picks %s", (_, value, keys, picked) => {
    const { trigger, onChange } = renderSelect(value);
    for (const key of keys) fireEvent.keyDown(trigger, { key });
    if (picked === null) expect(onChange).not.toHaveBeenCalled();
    else expect(onChange).toHaveBeenLastCalledWith(picked);
    expect(screen.queryByRole("option")).toBeNull();
  });
});
