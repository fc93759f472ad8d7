import { describe, expect, it } from "vitest";
import { DEFAULT_CNET, DEFAULT_RTU, DEFAULT_TCP } from "../connection/store";
import { cnetSummary, rtuSummary, tcpSummary } from "./statusSummary";

describe("status-bar summaries", () => {
  it.each([
    ["rtu defaults", rtuSummary(DEFAULT_RTU), "Master · — · 19200 8N1 · Unit 1"],
    [
      "rtu slave on a port",
      rtuSummary({ ...DEFAULT_RTU, mode: "slave", unitId: 7, serial: { port: "COM3", baudRate: 9600, dataBits: 7, parity: "even", stopBits: 2 } }),
      "Slave · COM3 · 9600 7E2 · Unit 7",
    ],
    ["tcp client", tcpSummary(DEFAULT_TCP), "Client · 127.0.0.1:502 · Unit 1"],
    ["tcp server", tcpSummary({ ...DEFAULT_TCP, mode: "server", serverPort: 1502, unitId: 3 }), "Server · 0.0.0.0:1502 · Unit 3"],
    [
      "cnet odd parity",
      cnetSummary({ ...DEFAULT_CNET, serial: { ...DEFAULT_CNET.serial, port: "/dev/ttyUSB0", parity: "odd" }, stationNo: 5 }),
      "Master · /dev/ttyUSB0 · 38400 8O1 · St 5 · XGB",
    ],
  ])("%s", (_, actual, expected) => expect(actual).toBe(expected));
});
