import { act, cleanup, render, screen } from "@testing-library/react";
import { Suspense } from "react";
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
const shown = (Page: React.ComponentType) =>
  render(
    <Suspense fallback={<p>waiting</p>}>
      <Page />
    </Suspense>,
  );

describe("lazyPage", () => {
  it("fetches its module on the first showing only, and renders at once once it is here", async () => {
    let loads = 0;
    const gate = deferred<React.ComponentType>();
    const Page = lazyPage(() => (loads++, gate.promise));
    expect(loads).toBe(0);
    shown(Page);
    expect(screen.getByText("waiting")).toBeTruthy();
    await act(async () => gate.resolve(Hello));
    expect(screen.getByText("page body")).toBeTruthy();
    cleanup();
    shown(Page);
    expect(screen.getByText("page body")).toBeTruthy(); // no fallback the second time
    await Page.preload();
    expect(loads).toBe(1);
  });

  it("a preloaded page never shows the fallback", async () => {
    const Page = lazyPage(() => Promise.resolve(Hello));
    await Page.preload();
    shown(Page);
    expect(screen.queryByText("waiting")).toBeNull();
    expect(screen.getByText("page body")).toBeTruthy();
  });

  it("a failed fetch is tried again by the next preload", async () => {
    let loads = 0;
    const Page = lazyPage(() => (++loads === 1 ? Promise.reject(new Error("gone")) : Promise.resolve(Hello)));
    await expect(Page.preload()).rejects.toThrow("gone");
    await Page.preload();
    expect(loads).toBe(2);
    shown(Page);
    expect(screen.getByText("page body")).toBeTruthy();
  });
});
