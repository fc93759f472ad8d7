import { Download, ScrollText, Trash2 } from "lucide-react";
import { memo } from "react";
import { IconButton, SegmentedControl, Switch } from "../kit";
import { useLogStore, type DisplayMode, type LogFilter } from "../stores/log";

const MODE_OPTIONS: { value: DisplayMode; label: string }[] = [
  { value: "hex", label: "HEX" },
  { value: "ascii", label: "ASCII" },
  { value: "mixed", label: "Mixed" },
];

const FILTER_OPTIONS: { value: LogFilter; label: string }[] = [
  { value: "all", label: "ALL" },
  { value: "tx", label: "TX" },
  { value: "rx", label: "RX" },
  { value: "error", label: "ERR" },
];

// The header's controls change only with their own settings, not with every
// batch of entries, so they are kept out of the per-frame redraw.
export const LogModeControls = memo(function LogModeControls({ displayMode, filter }: { displayMode: DisplayMode; filter: LogFilter }) {
  const { setDisplayMode, setFilter } = useLogStore.getState();
  return (
    <>
      <h2 className="section-label flex shrink-0 items-center gap-1.5">
        <ScrollText size={13} /> 통신 로그
      </h2>
      <SegmentedControl<DisplayMode> aria-label="표시 형식" size="sm" value={displayMode} onChange={setDisplayMode} options={MODE_OPTIONS} />
      <SegmentedControl<LogFilter> aria-label="필터" size="sm" value={filter} onChange={setFilter} options={FILTER_OPTIONS} />
    </>
  );
});

export const LogActions = memo(function LogActions({
  sessionId,
  autoScroll,
  empty,
  onExport,
}: {
  sessionId: string;
  autoScroll: boolean;
  empty: boolean;
  onExport: () => void;
}) {
  const { setAutoScroll, clear } = useLogStore.getState();
  return (
    <>
      <label className="flex shrink-0 items-center gap-2 text-[12px] text-fg-secondary">
        <Switch checked={autoScroll} onChange={setAutoScroll} aria-label="자동 스크롤" />
        자동 스크롤
      </label>
      <IconButton label="로그 지우기" size="sm" onClick={() => clear(sessionId)}>
        <Trash2 size={14} />
      </IconButton>
      <IconButton label="CSV 내보내기" size="sm" disabled={empty} onClick={onExport}>
        <Download size={14} />
      </IconButton>
    </>
  );
});

