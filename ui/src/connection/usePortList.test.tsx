import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { setBridge } from "../ipc/bridge";
import type { PortListEntry } from "../ipc/types";
import { usePortStore } from "./portStore";
import { usePortList } from "./usePortList";

const { listAtStart, forgetAtStart } = usePortStore.getState();

const port = (portName: string): PortListEntry => ({ portName, portType: "USB", manufacturer: null, product: null });

/** A bridge whose listings answer, in turn, with the given lists when `answer` is called. */
function listingBridge(...lists: PortListEntry[][]) {
  const pending: (() => void)[] = [];
  let asked = 0;
  setBridge({
    invoke: (name) => {
      if (name !== "list_serial_ports") return Promise.resolve(null);
      const list = lists[asked++];
      return new Promise((resolve) => pending.push(() => resolve(list)));
    },
    listen: () => Promise.resolve(() => undefined),
  });
  return {
    asked: () => asked,
    answer: () => act(async () => pending.shift()?.()),
  };
}

afterEach(() => {
  cleanup();
  forgetAtStart();
});

describe("usePortList and the start-up's listing", () => {
  it("draws the page shown first with the ports listed before its render, without listing again", async () => {
    const bridge = listingBridge([port("/dev/ttyUSB0")]);
    const listed = listAtStart();
    await bridge.answer();
    await listed;
    const { result } = renderHook(() => usePortList());
    expect(result.current.ports.map((p) => p.portName)).toEqual(["/dev/ttyUSB0"]);
    await act(async () => undefined);
    expect(bridge.asked()).toBe(1);
  });

  it("takes the start-up's listing when it comes after the render, without asking twice", async () => {
    const bridge = listingBridge([port("/dev/ttyS1")]);
    void listAtStart();
    const { result } = renderHook(() => usePortList());
    expect(result.current.ports).toEqual([]);
    await bridge.answer();
    expect(result.current.ports.map((p) => p.portName)).toEqual(["/dev/ttyS1"]);
    expect(bridge.asked()).toBe(1);
  });

  it("lists afresh for a page shown once the first has been", async () => {
    const bridge = listingBridge([port("/dev/old")], [port("/dev/new")]);
    const listed = listAtStart();
    await bridge.answer();
    await listed;
    forgetAtStart();
    const { result } = renderHook(() => usePortList());
    await bridge.answer();
    expect(result.current.ports.map((p) => p.portName)).toEqual(["/dev/new"]);
    expect(bridge.asked()).toBe(2);
  });

  it("keeps the start-up's answer in the port store until it is taken, and drops one that comes once forgotten", async () => {
    const bridge = listingBridge([port("/dev/ttyS0")], [port("/dev/late")]);
    const listed = listAtStart();
    expect(usePortStore.getState().atStart?.ports).toBeNull();
    await bridge.answer();
    expect(await listed).toEqual([port("/dev/ttyS0")]);
    expect(usePortStore.getState().atStart?.ports).toEqual([port("/dev/ttyS0")]);
    renderHook(() => usePortList());
    expect(usePortStore.getState().atStart).toBeNull();

    void listAtStart();
    forgetAtStart();
    await bridge.answer();
    expect(usePortStore.getState().atStart).toBeNull();
  });
});
