import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { lazyPage } from "./views";

afterEach(cleanup);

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
    const Page = lazyPage(() => (loads++, gate.promise));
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
    const Page = lazyPage(() => Promise.resolve(Hello));
    await Page.preload();
    shown(Page);
    expect(screen.getByText("page body")).toBeTruthy();
  });

  it("a failed fetch leaves the area empty and is tried again at the next showing", async () => {
    let loads = 0;
    const Page = lazyPage(() => (++loads === 1 ? Promise.reject(new Error("gone")) : Promise.resolve(Hello)));
    const first = shown(Page);
    await act(async () => undefined);
    expect(first.container.textContent).toBe("");
    cleanup();
    shown(Page);
    await act(async () => undefined);
    expect(loads).toBe(2);
    expect(screen.getByText("page body")).toBeTruthy();
  });
});
