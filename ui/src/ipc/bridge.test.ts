import { afterEach, expect, it } from "vitest";
import { modbusRequest } from "./commands";
import { invoke, requestsInFlight, setBridge } from "./bridge";

afterEach(() => setBridge(null));

it("a device request counts in flight until it settles, answered or refused; other commands do not", async () => {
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
  expect(requestsInFlight.count).toBe(1);
  settle[0](false);
  await answered;
  expect(requestsInFlight.busy()).toBe(false);
  settle[2](false);
  await other;
  expect(requestsInFlight.count).toBe(0);
});
