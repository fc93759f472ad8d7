// One thin wrapper per back-end command: name, argument keys and result shape
// exactly as the back end has them. No time-outs, retries or caching here; the
// back end's own time-outs decide how long a request waits.
import { deviceRequest, invoke } from "./bridge";
import type {
  CnetRequest,
  CnetResponse,
  ModbusRequest,
  ModbusResponse,
  PortListEntry,
  PresetFile,
  SessionConfig,
} from "./types";

export const listSerialPorts = () => invoke<PortListEntry[]>("list_serial_ports");

export const connectSession = (sessionId: string, config: SessionConfig) =>
  invoke<null>("connect_session", { sessionId, config });

export const disconnectSession = (sessionId: string) => invoke<null>("disconnect_session", { sessionId });

export const modbusRequest = (sessionId: string, request: ModbusRequest) =>
  deviceRequest<ModbusResponse>("modbus_request", { sessionId, request });

export const cnetRequest = (sessionId: string, request: CnetRequest) =>
  deviceRequest<CnetResponse>("cnet_request", { sessionId, request });

export const loadPresetFiles = () => invoke<PresetFile[]>("load_preset_files");

export const savePresetFile = (presetName: string, content: string) =>
  invoke<string>("save_preset_file", { presetName, content });

export const deletePresetFile = (path: string) => invoke<null>("delete_preset_file", { path });

export const readTextFile = (path: string) => invoke<string>("read_text_file", { path });

export const writeTextFile = (path: string, content: string) => invoke<null>("write_text_file", { path, content });

export const getPresetDir = () => invoke<string>("get_preset_dir");
