import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../../ipc/bridge";
import { EXAMPLE_SCENARIO } from "../../scenario/example";
import { usePresetStore } from "../../presets/store";
import ScriptRunnerPage from "./ScriptRunnerPage";

let calls: [string, Record<string, unknown> | undefined][] = [];
let answer: (name: string, args?: Record<string, unknown>) => Promise<unknown>;

beforeEach(() => {
  calls = [];
  answer = () => Promise.resolve(null);
  setBridge({
    invoke: (name, args) => {
      calls.push([name, args]);
      return answer(name, args);
    },
    listen: () => Promise.resolve(() => undefined),
  });
});

afterEach(() => {
  cleanup();
  setBridge(null);
  usePresetStore.setState({ presets: [], active: { modbus_rtu: null, modbus_tcp: null, ls_cnet: null } });
});

const text = () => screen.getByTestId("scenario-text");
const status = () => screen.getByTestId("scenario-status").textContent;
const logLines = () => screen.queryAllByTestId("run-log-line").map((l) => l.textContent!.replace(/^\S+ /, ""));
const type = (value: string) => fireEvent.change(text(), { target: { value } });

describe("ScriptRunnerPage", () => {
  it("validates on every change and enables the run only for a valid scenario", async () => {
    render(<ScriptRunnerPage />);
    expect(status()).toBe("시나리오를 입력하세요.");
    expect(screen.getByText("실행할 단계가 없습니다")).toBeTruthy();
    expect((screen.getByTestId("run-scenario") as HTMLButtonElement).disabled).toBe(true);

    type("name: a\nprotocol: modbus_rtu\nsteps:\n  - action: loop\n    count: 0\n    steps: []\n");
    await waitFor(() => expect(status()).toBe("steps[0]: loop에는 'count'(1 이상)가 필요합니다."));
    expect((screen.getByTestId("run-scenario") as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(screen.getByTestId("load-example"));
    await waitFor(() => expect(status()).toBe("✓ 유효한 시나리오 · 9개 단계"));
    expect((text() as HTMLTextAreaElement).value).toBe(EXAMPLE_SCENARIO);
    expect(screen.getByTestId("preset-warning").textContent).toBe(
      "Modbus RTU 활성 프리셋이 없어 심볼을 해석할 수 없습니다. 설정 전에 해당 페이지에서 프리셋을 활성화하세요.",
    );
    expect(screen.getAllByTestId("plan-row").map((r) => r.style.paddingLeft)).toEqual(
      ["12px", "12px", "12px", "12px", "12px", "30px", "30px", "30px", "12px"],
    );
    expect((screen.getByTestId("run-scenario") as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows the active preset, or none when no step needs symbols", async () => {
    usePresetStore.setState({
      presets: [{ preset: { presetName: "Rig", protocol: "ls_cnet", symbols: [] }, path: "/p/rig.json", builtin: false }],
      active: { modbus_rtu: null, modbus_tcp: null, ls_cnet: "Rig" },
    });
    render(<ScriptRunnerPage />);
    type("name: a\nprotocol: ls_cnet\nsteps:\n  - action: read\n    symbol: X\n");
    await waitFor(() => expect(screen.getByTestId("preset-badge").textContent).toBe("LS Cnet · 프리셋: Rig"));
    type("name: a\nprotocol: modbus_tcp\nsteps:\n  - action: wait\n    ms: 1\n");
    await waitFor(() => expect(screen.getByTestId("preset-badge").textContent).toBe("Modbus TCP · 프리셋: 없음 (심볼 불필요)"));
  });

  it("runs the example with the page disconnected: the start line, marks and details, the end line and the badges", async () => {
    answer = (name, args) =>
      name === "modbus_request" ? Promise.reject(`세션이 연결되어 있지 않습니다: ${String(args?.sessionId)}`) : Promise.resolve(null);
    usePresetStore.setState({
      presets: [
        {
          preset: {
            presetName: "Bench",
            protocol: "modbus_rtu",
            connection: { slaveId: 1 },
            symbols: [{ name: "TEMP_SETPOINT", address: 40001, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: false }],
          },
          path: "/p/bench.json",
          builtin: false,
        },
      ],
      active: { modbus_rtu: "Bench", modbus_tcp: null, ls_cnet: null },
    });
    render(<ScriptRunnerPage />);
    fireEvent.click(screen.getByTestId("load-example"));
    await waitFor(() => expect(status()).toMatch(/^✓/));
    fireEvent.click(screen.getByTestId("run-scenario"));
    await waitFor(() => expect(screen.getByTestId("run-result").textContent).toBe("성공 1실패 1건너뜀 7"));
    const lines = logLines();
    expect(lines.slice(0, 5)).toEqual([
      "▶ '온도 설정값 검증' 실행 시작",
      "· 시나리오 시작",
      "✓ 로그 · 시나리오 시작 — 시나리오 시작",
      "✗ 쓰기 · TEMP_SETPOINT = 250 — 세션이 연결되어 있지 않습니다: modbus_rtu",
      "— 대기 · 200 ms",
    ]);
    expect(lines.at(-1)).toMatch(/^■ 완료 \(\d+ ms\) — 성공 1 · 실패 1 · 건너뜀 7$/);
    expect(screen.getAllByTestId("plan-row").map((r) => r.dataset.status)).toEqual([
      "success",
      "failed",
      ...Array(7).fill("skipped"),
    ]);
  });

  it("a changed plan shows every row as waiting until it is run; a comment leaves the plan as it ran", async () => {
    const two = "name: a\nprotocol: modbus_rtu\nsteps:\n  - {action: log, message: one}\n  - {action: log, message: two}\n";
    const statuses = () => screen.getAllByTestId("plan-row").map((r) => r.dataset.status);
    render(<ScriptRunnerPage />);
    type(two);
    await waitFor(() => expect(status()).toMatch(/^✓/));
    fireEvent.click(screen.getByTestId("run-scenario"));
    await waitFor(() => expect(statuses()).toEqual(["success", "success"]));

    type(`${two}# checked\n`);
    await waitFor(() => expect(status()).toMatch(/^✓/));
    expect(statuses()).toEqual(["success", "success"]);

    // A new first step takes path 0: it must not show the old step's "성공".
    type(two.replace("steps:\n", "steps:\n  - {action: wait, ms: 1}\n"));
    await waitFor(() => expect(status()).toBe("✓ 유효한 시나리오 · 3개 단계"));
    expect(statuses()).toEqual(["pending", "pending", "pending"]);
    expect(screen.getAllByTestId("plan-row").map((r) => r.querySelector("[data-role=detail]")!.textContent)).toEqual(["", "", ""]);
    expect(logLines()[0]).toBe("▶ 'a' 실행 시작");
  });

  it("an abort during a wait marks the wait aborted, not done; the text cannot be replaced while a run goes", async () => {
    render(<ScriptRunnerPage />);
    type("name: a\nprotocol: modbus_rtu\nsteps:\n  - action: log\n  - {action: wait, ms: 60000}\n  - action: log\n");
    await waitFor(() => expect(status()).toMatch(/^✓/));
    fireEvent.click(screen.getByTestId("run-scenario"));
    await waitFor(() => expect(screen.getAllByTestId("plan-row")[1].dataset.status).toBe("running"));
    expect((screen.getByTestId("load-example") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId("open-scenario") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId("abort-scenario"));
    await waitFor(() => expect(screen.getByTestId("run-result").textContent).toBe("성공 1건너뜀 1중단됨"));
    const wait = screen.getAllByTestId("plan-row")[1];
    expect(wait.dataset.status).toBe("aborted");
    expect(wait.textContent).toContain("중단됨");
    expect(logLines().find((l) => l.includes("대기 ·"))).toMatch(/^■ 대기 · 60000 ms — 60000 ms 대기 중 중단 \(\d+ ms 경과\)$/);
    expect(logLines().at(-1)).toMatch(/— 성공 1 · 실패 0 · 건너뜀 1 · 중단됨$/);
    expect((screen.getByTestId("load-example") as HTMLButtonElement).disabled).toBe(false);
  });

  it("leaving the page aborts a run in progress", async () => {
    let reads = 0;
    answer = (name) => {
      if (name === "modbus_request") reads++;
      return Promise.resolve({ registers: [1], bits: null, elapsedMs: 1, txHex: "", rxHex: "" });
    };
    usePresetStore.setState({
      presets: [
        {
          preset: {
            presetName: "Bench",
            protocol: "modbus_tcp",
            symbols: [{ name: "R", address: 0, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: false }],
          },
          path: "/p/bench.json",
          builtin: false,
        },
      ],
      active: { modbus_rtu: null, modbus_tcp: "Bench", ls_cnet: null },
    });
    const page = render(<ScriptRunnerPage />);
    type("name: a\nprotocol: modbus_tcp\nsteps:\n  - action: loop\n    count: .inf\n    steps:\n      - {action: read, symbol: R}\n");
    await waitFor(() => expect(status()).toMatch(/^✓/));
    fireEvent.click(screen.getByTestId("run-scenario"));
    await waitFor(() => expect(reads).toBeGreaterThan(3));
    expect(screen.getByTestId("abort-scenario")).toBeTruthy();
    page.unmount();
    await act(() => new Promise((r) => setTimeout(r, 50)));
    const after = reads;
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(reads).toBe(after);
  });

  it("a failing open dialog logs the reason; a cancelled one changes nothing", async () => {
    answer = (name) => (name === "dialog:open" ? Promise.reject("대화상자를 열 수 없습니다") : Promise.resolve(null));
    render(<ScriptRunnerPage />);
    type("name: keep\n");
    fireEvent.click(screen.getByTestId("open-scenario"));
    await waitFor(() => expect(logLines()).toEqual(["열기 실패: 대화상자를 열 수 없습니다"]));
    expect(calls.find(([n]) => n === "dialog:open")?.[1]).toMatchObject({ filters: [{ name: "YAML", extensions: ["yaml", "yml"] }] });

    answer = () => Promise.resolve(null);
    fireEvent.click(screen.getByTestId("open-scenario"));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect((text() as HTMLTextAreaElement).value).toBe("name: keep\n");
  });
});
