import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Button } from "./Button";
import { Dialog } from "./Dialog";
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
