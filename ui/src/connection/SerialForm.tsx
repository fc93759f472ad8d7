import { RefreshCw } from "lucide-react";
import { Field, IconButton, Select, type SelectOption } from "../kit";
import { PortCombobox } from "./PortCombobox";
import type { Parity, PortListEntry, SerialSettings } from "../ipc/types";
import { BaudRates } from "./BaudRates";

export interface SerialFormProps {
  idPrefix: string;
  serial: SerialSettings;
  /** Called with the one field that changed. */
  onChange: (change: Partial<SerialSettings>) => void;
  ports: readonly PortListEntry[];
  onRefresh: () => void;
}

const portLabel = (p: PortListEntry) => (p.product ? `${p.portName} · ${p.product}` : p.portName);

/** The picker's options; a saved port that is no longer listed stays first, under its own name. */
export function portOptions(ports: readonly PortListEntry[], saved: string): SelectOption[] {
  const options = ports.map((p) => ({ value: p.portName, label: portLabel(p) }));
  if (saved !== "" && !ports.some((p) => p.portName === saved)) options.unshift({ value: saved, label: saved });
  return options;
}

const BAUD_OPTIONS = BaudRates.map((b) => ({ value: String(b), label: String(b) }));
const DATA_BITS_OPTIONS = [7, 8].map((b) => ({ value: String(b), label: String(b) }));
const STOP_BITS_OPTIONS = [1, 2].map((b) => ({ value: String(b), label: String(b) }));
const PARITY_OPTIONS: SelectOption<Parity>[] = [
  { value: "none", label: "None (N)" },
  { value: "even", label: "Even (E)" },
  { value: "odd", label: "Odd (O)" },
];

export function SerialForm({ idPrefix, serial, onChange, ports, onRefresh }: SerialFormProps) {
  const port = serial?.port ?? "";
  const text = (v: unknown) => (v === undefined || v === null ? "" : String(v));
  return (
    <div className="flex flex-col gap-3">
      <Field label="시리얼 포트" htmlFor={`${idPrefix}-port`}>
        <div className="flex items-center gap-2">
          <PortCombobox
            id={`${idPrefix}-port`}
            value={port}
            onChange={(v) => onChange({ port: v })}
            options={portOptions(ports, port)}
            placeholder="포트 선택"
          />
          <IconButton label="포트 새로고침" onClick={onRefresh}>
            <RefreshCw size={15} />
          </IconButton>
        </div>
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Baud" htmlFor={`${idPrefix}-baud`}>
          <Select
            id={`${idPrefix}-baud`}
            value={text(serial?.baudRate)}
            onChange={(v) => onChange({ baudRate: Number(v) })}
            options={BAUD_OPTIONS}
          />
        </Field>
        <Field label="Data Bits" htmlFor={`${idPrefix}-data-bits`}>
          <Select
            id={`${idPrefix}-data-bits`}
            value={text(serial?.dataBits)}
            onChange={(v) => onChange({ dataBits: Number(v) })}
            options={DATA_BITS_OPTIONS}
          />
        </Field>
        <Field label="Parity" htmlFor={`${idPrefix}-parity`}>
          <Select<Parity>
            id={`${idPrefix}-parity`}
            value={serial?.parity}
            onChange={(v) => onChange({ parity: v })}
            options={PARITY_OPTIONS}
          />
        </Field>
        <Field label="Stop Bits" htmlFor={`${idPrefix}-stop-bits`}>
          <Select
            id={`${idPrefix}-stop-bits`}
            value={text(serial?.stopBits)}
            onChange={(v) => onChange({ stopBits: Number(v) })}
            options={STOP_BITS_OPTIONS}
          />
        </Field>
      </div>
    </div>
  );
}
