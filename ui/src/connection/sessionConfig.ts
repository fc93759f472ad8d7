import type { SessionConfig } from "../ipc/types";
import { tcpFraming, type CnetSettings, type RtuSettings, type TcpSettings } from "./store";

// What each page sends with connect_session. Values go out exactly as stored:
// the back end alone decides whether a configuration can be opened.

export function rtuConfig(rtu: RtuSettings): SessionConfig {
  return rtu.mode === "slave"
    ? { kind: "modbusRtuSlave", serial: rtu.serial, unitId: rtu.unitId }
    : { kind: "modbusRtuMaster", serial: rtu.serial, timeoutMs: rtu.timeoutMs, retries: rtu.retries };
}

export function tcpConfig(tcp: TcpSettings): SessionConfig {
  return tcp.mode === "server"
    ? { kind: "modbusTcpServer", bindHost: tcp.bindHost, port: tcp.serverPort, unitId: tcp.unitId }
    : { kind: "modbusTcpClient", host: tcp.host, port: tcp.port, timeoutMs: tcp.timeoutMs, framing: tcpFraming(tcp) };
}

export function cnetConfig(cnet: CnetSettings): SessionConfig {
  return cnet.mode === "slave"
    ? { kind: "cnetSlave", serial: cnet.serial, stationNo: cnet.stationNo, useBcc: cnet.useBcc }
    : { kind: "cnetMaster", serial: cnet.serial, timeoutMs: cnet.timeoutMs, useBcc: cnet.useBcc };
}
