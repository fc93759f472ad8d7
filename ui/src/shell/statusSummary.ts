import type { SerialSettings } from "../ipc/types";
import type { CnetSettings, RtuSettings, TcpSettings } from "../connection/store";

const PARITY_LETTERS: Record<string, string> = { none: "N", even: "E", odd: "O" };
const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/** "COM3 · 19200 8N1": port (or "—"), baud rate, then data bits, parity letter and stop bits. */
export function serialSummary(serial: SerialSettings): string {
  const port = serial.port || "—";
  return `${port} · ${serial.baudRate} ${serial.dataBits}${PARITY_LETTERS[serial.parity] ?? "?"}${serial.stopBits}`;
}

export function rtuSummary(rtu: RtuSettings): string {
  return `${capitalised(rtu.mode)} · ${serialSummary(rtu.serial)} · Unit ${rtu.unitId}`;
}

export function tcpSummary(tcp: TcpSettings): string {
  return tcp.mode === "server"
    ? `Server · ${tcp.bindHost}:${tcp.serverPort} · Unit ${tcp.unitId}`
    : `Client · ${tcp.host}:${tcp.port} · Unit ${tcp.unitId}`;
}

export function cnetSummary(cnet: CnetSettings): string {
  return `${capitalised(cnet.mode)} · ${serialSummary(cnet.serial)} · St ${cnet.stationNo} · ${cnet.cpuType}`;
}
