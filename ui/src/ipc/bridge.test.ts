import { afterEach, expect, it, vi } from "vitest";
import { modbusRequest } from "./commands";
import { invoke, requestsInFlight, setBridge } from "./bridge";

afterEach(() => setBridge(null));

it("a device request counts in flight until its answer, or its refusal, has had its turn; other commands do not", async () => {
  const settle: ((fail: boolean) => void)[] = [];
  setBridge({
    invoke: () => new Promise((resolve, reject) => settle.push((fail) => (fail ? reject("시간 초과") : resolve({})))),
    listen: () => Promise.resolve(() => undefined),
  });
  const request = { unitId: 1, function: 3, address: 0, quantity: 1 } as const;
  const answered = modbusRequest("modbus_tcp", request);
  const refused = modbusRequest("modbus_tcp", request).catch((e: unknown) => e);
  const other = invoke("list_serial_ports");
  expect(requestsInFlight.count).toBe(2);
  expect(requestsInFlight.busy()).toBe(true);
  settle[1](true);
  expect(await refused).toBe("시간 초과");
  settle[0](false);
  // The caller takes the answer while the request still counts; it stops
  // counting in a later task.
  expect(await answered.then(() => requestsInFlight.busy())).toBe(true);
  await vi.waitFor(() => expect(requestsInFlight.busy()).toBe(false));
  settle[2](false);
  await other;
  expect(requestsInFlight.count).toBe(0);
});
