// The records that cross the bridge, under the back end's own JSON keys.

export type SessionId = "modbus_rtu" | "modbus_tcp" | "ls_cnet";
export const SESSION_IDS: readonly SessionId[] = ["modbus_rtu", "modbus_tcp", "ls_cnet"];

export type Parity = "none" | "even" | "odd";
export type TcpFraming = "mbap" | "rtu";

export interface SerialSettings {
  port: string;
  baudRate: number;
  dataBits: number;
  parity: Parity;
  stopBits: number;
}

export type SessionConfig =
  | { kind: "modbusRtuMaster"; serial: SerialSettings; timeoutMs: number; retries: number }
  | { kind: "modbusRtuSlave"; serial: SerialSettings; unitId: number }
  | { kind: "modbusTcpClient"; host: string; port: number; timeoutMs: number; framing: TcpFraming }
  | { kind: "modbusTcpServer"; bindHost: string; port: number; unitId: number }
  | { kind: "cnetMaster"; serial: SerialSettings; timeoutMs: number; useBcc: boolean }
  | { kind: "cnetSlave"; serial: SerialSettings; stationNo: number; useBcc: boolean };

export interface PortListEntry {
  portName: string;
  portType: "USB" | "PCI" | "Bluetooth" | "Unknown";
  manufacturer: string | null;
  product: string | null;
}

export interface PresetFile {
  path: string;
  builtin: boolean;
  content: string;
  /** Why the back end could not read the file (its content is then empty). */
  error?: string;
}

export interface ModbusRequest {
  unitId: number;
  function: number;
  address: number;
  quantity?: number | null;
  values?: number[] | null;
  coils?: boolean[] | null;
}

export interface ModbusResponse {
  registers: number[] | null;
  bits: boolean[] | null;
  elapsedMs: number;
  txHex: string;
  rxHex: string;
}

export type CnetCommand = "rss" | "rsb" | "wss" | "wsb" | "monitorRegister" | "monitorExecute";

export interface CnetRequest {
  stationNo: number;
  command: CnetCommand;
  devices?: string[] | null;
  device?: string | null;
  count?: number | null;
  values?: string[] | null;
  regNo?: number | null;
  registerMode?: "rss" | "rsb" | null;
}

export interface CnetResponse {
  values: string[] | null;
  elapsedMs: number;
  txHex: string;
  rxHex: string;
  nakCode: string | null;
}

export type CommDirection = "tx" | "rx" | "error" | "info";
export type ConnectionState = "disconnected" | "connecting" | "connected" | "listening";

export interface CommLogEvent {
  sessionId: string;
  direction: CommDirection;
  hex: string | null;
  message: string | null;
  timestampMs: number;
  elapsedMs: number | null;
}

/**
 * What the back end sends in place of a session's comm-log entries that it
 * could not send in time: how many of each direction, and what the
 * statistics need of their reply times (`recentMs` holds the last 60, oldest
 * first), with the time span they cover.
 */
export interface CommLogSummaryEvent {
  sessionId: string;
  txCount: number;
  rxCount: number;
  errorCount: number;
  infoCount: number;
  replyCount: number;
  replySumMs: number;
  minMs: number | null;
  maxMs: number | null;
  recentMs: number[];
  firstTimestampMs: number;
  lastTimestampMs: number;
}

export interface ConnectionStateEvent {
  sessionId: string;
  state: ConnectionState;
  detail: string | null;
  clientCount: number | null;
}

export interface SimActivityEvent {
  sessionId: string;
  space: string;
  address: number;
  value: number;
}

/** The window shell's word on a download the page handed over: where it went, and why not when it failed. */
export interface DownloadDoneEvent {
  path: string;
  error: string | null;
}
