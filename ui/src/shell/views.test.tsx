import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { usePageModuleStore } from "./pageModules";
import { lazyPage } from "./views";

afterEach(() => {
  cleanup();
  usePageModuleStore.getState().reset();
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const Hello = () => <p>page body</p>;
const shown = (Page: React.ComponentType) => render(<Page />);

describe("lazyPage", () => {
  it("fetches its module on the first showing only, and renders at once once it is here", async () => {
    let loads = 0;
    const gate = deferred<React.ComponentType>();
    const Page = lazyPage("Gated", () => (loads++, gate.promise));
    expect(loads).toBe(0);
    const { container } = shown(Page);
    expect(container.textContent).toBe(""); // an empty area while it comes
    await act(async () => gate.resolve(Hello));
    expect(screen.getByText("page body")).toBeTruthy();
    cleanup();
    shown(Page);
    expect(screen.getByText("page body")).toBeTruthy(); // no fallback the second time
    await Page.preload();
    expect(loads).toBe(1);
  });

  it("a preloaded page is there in its first render", async () => {
    const Page = lazyPage("Hello", () => Promise.resolve(Hello));
    await Page.preload();
    shown(Page);
    expect(screen.getByText("page body")).toBeTruthy();
  });

  it("a failed fetch leaves the area empty and is tried again at the next showing", async () => {
    let loads = 0;
    const Page = lazyPage("Flaky", () => (++loads === 1 ? Promise.reject(new Error("gone")) : Promise.resolve(Hello)));
    const first = shown(Page);
    await act(async () => undefined);
    expect(first.container.textContent).toBe("");
    cleanup();
    shown(Page);
    await act(async () => undefined);
    expect(loads).toBe(2);
    expect(screen.getByText("page body")).toBeTruthy();
  });

  it("two pages shown while the module comes share one fetch, and both draw when it arrives", async () => {
    let loads = 0;
    const gate = deferred<React.ComponentType>();
    const Page = lazyPage("Shared", () => (loads++, gate.promise));
    render(
      <>
        <Page />
        <Page />
      </>,
    );
    await act(async () => gate.resolve(Hello));
    expect(screen.getAllByText("page body")).toHaveLength(2);
    expect(loads).toBe(1);
  });
});
