import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useSettingsStore } from "../stores/settings";
import { setBridge } from "../ipc/bridge";
import { TooltipProvider } from "../kit";
import { useDownloadStore } from "../stores/downloads";
import { DOWNLOAD_NOTICE_MS, DownloadNotice } from "./DownloadNotice";

// The shell's side: who listens, and a way to tell of a download.
let handler: ((payload: unknown) => void) | null = null;
let unlistened = 0;

beforeAll(async () => {
  setBridge({
    invoke: () => Promise.resolve(null),
    listen: (event, fn) => {
      if (event === "download-done") handler = (payload) => fn({ event, payload });
      return Promise.resolve(() => {
        unlistened++;
        handler = null;
      });
    },
  });
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useSettingsStore.getState().setLanguage("ko");
  useDownloadStore.setState({ notice: null });
});

const tell = (path: string, error: string | null) => act(() => handler?.({ path, error }));
const shown = () => render(<TooltipProvider><DownloadNotice /></TooltipProvider>);
const notice = () => screen.queryByTestId("download-notice");

describe("DownloadNotice", () => {
  it("shows where a written file went, then goes by itself", async () => {
    shown();
    await act(async () => undefined); // the subscription settles
    expect(notice()).toBeNull();
    tell("/home/op/ostrada_modbus_rtu_20250301_143005.csv", null);
    expect(notice()?.dataset.state).toBe("done");
    expect(notice()?.textContent).toContain("다운로드 완료");
    expect(screen.getByTestId("download-path").textContent).toBe("/home/op/ostrada_modbus_rtu_20250301_143005.csv");
    expect(screen.queryByTestId("download-error")).toBeNull();
    act(() => vi.advanceTimersByTime(DOWNLOAD_NOTICE_MS.done - 1));
    expect(notice()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(notice()).toBeNull();
  });

  it("a failure says why and stays longer; a newer download replaces it with a fresh time", async () => {
    shown();
    await act(async () => undefined);
    tell("/sys/x.csv", "Permission denied");
    expect(notice()?.dataset.state).toBe("failed");
    expect(notice()?.getAttribute("role")).toBe("alert");
    expect(screen.getByTestId("download-error").textContent).toBe("Permission denied");
    act(() => vi.advanceTimersByTime(DOWNLOAD_NOTICE_MS.done));
    expect(notice()).not.toBeNull();

    tell("/home/op/b.csv", null);
    expect(screen.getByTestId("download-path").textContent).toBe("/home/op/b.csv");
    act(() => vi.advanceTimersByTime(DOWNLOAD_NOTICE_MS.done - 1));
    expect(notice()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(notice()).toBeNull();
  });

  it("the close button takes it away; the title follows the chrome's language", async () => {
    shown();
    await act(async () => undefined);
    act(() => useSettingsStore.getState().setLanguage("en"));
    tell("/home/op/a.csv", null);
    expect(notice()?.textContent).toContain("Download complete");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(notice()).toBeNull();
  });

  it("listens while shown and stops listening when taken away", async () => {
    const before = unlistened;
    const { unmount } = shown();
    await act(async () => undefined);
    expect(handler).not.toBeNull();
    unmount();
    expect(unlistened).toBe(before + 1);
  });
});
