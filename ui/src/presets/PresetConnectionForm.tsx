import { BaudRates } from "../connection/BaudRates";
import { CpuTypes } from "../codecs/lsDevice";
import { Field, Input, NumberField, Select, Switch, type SelectOption } from "../kit";

export interface PresetConnectionFormProps {
  protocol: string;
  value: Record<string, unknown>;
  onChange: (next: Record<string, unknown>) => void;
}

const BAUD_OPTIONS: SelectOption[] = BaudRates.map((b) => ({ value: String(b), label: `${b} bps` }));
const DATA_BITS: SelectOption[] = [{ value: "7", label: "7" }, { value: "8", label: "8" }];
const STOP_BITS: SelectOption[] = [{ value: "1", label: "1" }, { value: "2", label: "2" }];
const PARITY: SelectOption[] = [
  { value: "N", label: "None (N)" },
  { value: "E", label: "Even (E)" },
  { value: "O", label: "Odd (O)" },
];
const CPU_OPTIONS: SelectOption[] = CpuTypes.map((c) => ({ value: c, label: c }));

const asText = (v: unknown) => (v === undefined || v === null ? "" : String(v));
const asNumber = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** Edits one connection block; every other key of the block, known or not, stays as it was. */
export function PresetConnectionForm({ protocol, value, onChange }: PresetConnectionFormProps) {
  const set = (key: string, v: unknown) => onChange({ ...value, [key]: v });

  const number = (label: string, key: string) => (
    <Field label={label} key={key}>
      <NumberField
        commit="leading"
        aria-label={label}
        className="font-mono"
        value={asNumber(value[key])}
        onChange={(n) => set(key, n)}
      />
    </Field>
  );
  const select = (label: string, key: string, options: SelectOption[], numeric: boolean) => (
    <Field label={label} key={key}>
      <Select
        aria-label={label}
        value={asText(value[key])}
        options={options}
        onChange={(v) => set(key, numeric ? Number(v) : v)}
      />
    </Field>
  );

  if (protocol === "modbus_rtu") {
    return (
      <div className="grid grid-cols-2 gap-4" data-testid="connection-form-rtu">
        {select("Baud Rate", "baud", BAUD_OPTIONS, true)}
        {number("Slave ID", "slaveId")}
        {select("Data Bits", "dataBits", DATA_BITS, true)}
        {select("Parity", "parity", PARITY, false)}
        {select("Stop Bits", "stopBits", STOP_BITS, true)}
        {number("Timeout (ms)", "timeoutMs")}
        {number("Retries", "retries")}
      </div>
    );
  }
  if (protocol === "modbus_tcp") {
    return (
      <div className="grid grid-cols-2 gap-4" data-testid="connection-form-tcp">
        <Field label="Host / IP" className="col-span-2">
          <Input
            aria-label="Host / IP"
            className="font-mono"
            placeholder="192.168.0.10"
            value={asText(value.host)}
            onChange={(e) => set("host", e.target.value)}
          />
        </Field>
        {number("Port", "port")}
        {number("Unit ID", "unitId")}
        {number("Timeout (ms)", "timeoutMs")}
      </div>
    );
  }
  return (
    <div className="grid grid-cols-2 gap-4" data-testid="connection-form-cnet">
      {select("CPU 기종", "cpuType", CPU_OPTIONS, false)}
      {number("Station No.", "stationNo")}
      {select("Baud Rate", "baud", BAUD_OPTIONS, true)}
      {number("Timeout (ms)", "timeoutMs")}
      {select("Data Bits", "dataBits", DATA_BITS, true)}
      {select("Parity", "parity", PARITY, false)}
      {select("Stop Bits", "stopBits", STOP_BITS, true)}
      <Field label="BCC 체크섬" hint="XGT 프레임 끝에 BCC 부가">
        <div className="flex h-9 items-center">
          <Switch aria-label="BCC 체크섬" checked={value.useBcc === true} onChange={(v) => set("useBcc", v)} />
        </div>
      </Field>
    </div>
  );
}
