import { Field, Input, NumberField, SegmentedControl, Select, Switch } from "../kit";
import type { PortListEntry, SerialSettings, TcpFraming } from "../ipc/types";
import { CPU_TYPES, tcpFraming, useConnectionStore, type CpuType } from "./store";
import { SerialForm } from "./SerialForm";

// The connection fields of each page and mode. Every change goes into the
// store at once; an open session keeps what it was opened with until the next
// connect.

interface PortProps {
  ports: readonly PortListEntry[];
  onRefresh: () => void;
}

export function RtuFields({ ports, onRefresh }: PortProps) {
  const rtu = useConnectionStore((s) => s.rtu);
  const patch = useConnectionStore((s) => s.patchRtu);
  const id = "modbus_rtu";
  return (
    <>
      <SerialForm
        idPrefix={id}
        serial={rtu.serial}
        onChange={(change) => patch({ serial: { ...rtu.serial, ...change } as SerialSettings })}
        ports={ports}
        onRefresh={onRefresh}
      />
      {rtu.mode === "slave" ? (
        <Field label="국번" htmlFor={`${id}-unit-id`}>
          <NumberField commit="digits" id={`${id}-unit-id`} value={rtu.unitId} onChange={(unitId) => patch({ unitId })} />
        </Field>
      ) : (
        <div className="grid grid-cols-[1.25fr_1fr_1fr] gap-3">
          <Field label="Timeout(ms)" htmlFor={`${id}-timeout`}>
            <NumberField commit="digits" id={`${id}-timeout`} value={rtu.timeoutMs} onChange={(timeoutMs) => patch({ timeoutMs })} />
          </Field>
          <Field label="재시도" htmlFor={`${id}-retries`}>
            <NumberField commit="digits" id={`${id}-retries`} value={rtu.retries} onChange={(retries) => patch({ retries })} />
          </Field>
          <Field label="Slave ID" htmlFor={`${id}-unit-id`}>
            <NumberField commit="digits" id={`${id}-unit-id`} value={rtu.unitId} onChange={(unitId) => patch({ unitId })} />
          </Field>
        </div>
      )}
    </>
  );
}

const FRAMING_OPTIONS: { value: TcpFraming; label: string }[] = [
  { value: "mbap", label: "MBAP (표준)" },
  { value: "rtu", label: "RTU over TCP" },
];

export function TcpFields() {
  const tcp = useConnectionStore((s) => s.tcp);
  const patch = useConnectionStore((s) => s.patchTcp);
  const id = "modbus_tcp";
  if (tcp.mode === "server")
    return (
      <>
        <Field label="바인드 주소" htmlFor={`${id}-bind-host`}>
          <Input
            id={`${id}-bind-host`}
            value={tcp.bindHost ?? ""}
            placeholder="0.0.0.0"
            onChange={(e) => patch({ bindHost: e.target.value })}
          />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label="포트" htmlFor={`${id}-server-port`}>
            <NumberField commit="digits" id={`${id}-server-port`} value={tcp.serverPort} onChange={(serverPort) => patch({ serverPort })} />
          </Field>
          <Field label="Unit ID" htmlFor={`${id}-unit-id`}>
            <NumberField commit="digits" id={`${id}-unit-id`} value={tcp.unitId} onChange={(unitId) => patch({ unitId })} />
          </Field>
        </div>
      </>
    );
  return (
    <>
      <Field label="호스트 (IP)" htmlFor={`${id}-host`}>
        <Input
          id={`${id}-host`}
          value={tcp.host ?? ""}
          placeholder="127.0.0.1"
          onChange={(e) => patch({ host: e.target.value })}
        />
      </Field>
      <div className="grid grid-cols-[1fr_1fr_1.25fr] gap-3">
        <Field label="포트" htmlFor={`${id}-port`}>
          <NumberField commit="digits" id={`${id}-port`} value={tcp.port} onChange={(port) => patch({ port })} />
        </Field>
        <Field label="Unit ID" htmlFor={`${id}-unit-id`}>
          <NumberField commit="digits" id={`${id}-unit-id`} value={tcp.unitId} onChange={(unitId) => patch({ unitId })} />
        </Field>
        <Field label="Timeout(ms)" htmlFor={`${id}-timeout`}>
          <NumberField commit="digits" id={`${id}-timeout`} value={tcp.timeoutMs} onChange={(timeoutMs) => patch({ timeoutMs })} />
        </Field>
      </div>
      <Field label="프레이밍" hint="RTU over TCP: 시리얼-이더넷 게이트웨이용 (MBAP 헤더 없이 RTU 프레임 + CRC)">
        <SegmentedControl<TcpFraming>
          aria-label="프레이밍"
          className="w-full [&>button]:flex-1"
          value={tcpFraming(tcp)}
          onChange={(framing) => patch({ framing })}
          options={FRAMING_OPTIONS}
        />
      </Field>
    </>
  );
}

const CPU_OPTIONS = CPU_TYPES.map((c) => ({ value: c, label: c }));

export function CnetFields({ ports, onRefresh }: PortProps) {
  const cnet = useConnectionStore((s) => s.cnet);
  const patch = useConnectionStore((s) => s.patchCnet);
  const id = "ls_cnet";
  return (
    <>
      <div className="grid grid-cols-2 gap-3">
        <Field label="CPU 기종" htmlFor={`${id}-cpu`}>
          <Select<CpuType> id={`${id}-cpu`} value={cnet.cpuType} onChange={(cpuType) => patch({ cpuType })} options={CPU_OPTIONS} />
        </Field>
        <Field label="국번" htmlFor={`${id}-station`}>
          <NumberField commit="digits" id={`${id}-station`} min={0} value={cnet.stationNo} onChange={(stationNo) => patch({ stationNo })} />
        </Field>
      </div>
      <SerialForm
        idPrefix={id}
        serial={cnet.serial}
        onChange={(change) => patch({ serial: { ...cnet.serial, ...change } as SerialSettings })}
        ports={ports}
        onRefresh={onRefresh}
      />
      <div className="grid grid-cols-2 items-end gap-3">
        <Field label="Timeout(ms)" htmlFor={`${id}-timeout`}>
          <NumberField commit="digits" id={`${id}-timeout`} value={cnet.timeoutMs} onChange={(timeoutMs) => patch({ timeoutMs })} />
        </Field>
        <label className="flex h-9 items-center gap-2 text-[13px] text-fg-secondary" htmlFor={`${id}-bcc`}>
          <Switch id={`${id}-bcc`} checked={cnet.useBcc === true} onChange={(useBcc) => patch({ useBcc })} />
          BCC 체크섬
        </label>
      </div>
    </>
  );
}
