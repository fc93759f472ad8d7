import { useTranslation } from "../i18n";
import type { SessionId } from "../ipc/types";
import { StatusDot } from "../kit";
import { useOpenedStore } from "../connection/opened";
import { INITIAL_RUNTIME, useConnectionStore, type CnetSettings, type RtuSettings, type TcpSettings } from "../connection/store";
import { useUiStore } from "../stores/ui";
import { PRODUCT_VERSION } from "../product";
import { cnetSummary, rtuSummary, tcpSummary } from "./statusSummary";

// While a session is open the summary names what was opened: the fields may
// have been edited since, and take effect only at the next connect. The unit
// id and station number of a master travel with each request, so theirs are
// the fields' own.
function useSummary(id: SessionId, open: boolean): string {
  const opened = useOpenedStore((s) => (open ? s.opened[id] : undefined));
  return useConnectionStore((s) => {
    if (id === "modbus_rtu") {
      const o = opened as RtuSettings | undefined;
      return rtuSummary(o ? { ...o, unitId: o.mode === "master" ? s.rtu.unitId : o.unitId } : s.rtu);
    }
    if (id === "modbus_tcp") {
      const o = opened as TcpSettings | undefined;
      return tcpSummary(o ? { ...o, unitId: o.mode === "client" ? s.tcp.unitId : o.unitId } : s.tcp);
    }
    const o = opened as CnetSettings | undefined;
    return cnetSummary(o ? { ...o, stationNo: o.mode === "master" ? s.cnet.stationNo : o.stationNo } : s.cnet);
  });
}

function SessionStatus({ id }: { id: SessionId }) {
  const { t } = useTranslation();
  const runtime = useConnectionStore((s) => s.runtime[id] ?? INITIAL_RUNTIME);
  const summary = useSummary(id, runtime.state !== "disconnected");
  return (
    <>
      <div className="flex min-w-0 flex-1 items-center gap-2">
        <StatusDot state={runtime.state} size={7} />
        <span className="shrink-0 text-fg-secondary" data-testid="status-state">
          {t(`status.${runtime.state}`)}
        </span>
        <span className="text-fg-faint">·</span>
        <span data-selectable className="min-w-0 truncate font-mono text-fg-faint" data-testid="status-summary">
          {summary}
        </span>
      </div>
      {runtime.clientCount > 0 && (
        <span className="shrink-0 text-fg-secondary" data-testid="status-clients">
          {t("status.clients", { count: runtime.clientCount })}
        </span>
      )}
    </>
  );
}

export function StatusBar() {
  const { t } = useTranslation();
  const view = useUiStore((s) => s.view);
  return (
    <footer
      className="flex h-7 shrink-0 items-center gap-4 border-t border-border-default bg-background px-4 text-[11px]"
      data-testid="status-bar"
    >
      {view === "script" || view === "settings" ? (
        <span className="flex-1 text-fg-secondary" data-testid="status-state">
          {t(`status.${view}`)}
        </span>
      ) : (
        <SessionStatus id={view} />
      )}
      <span className="shrink-0 font-mono text-fg-faint" data-testid="status-version">
        {PRODUCT_VERSION}
      </span>
    </footer>
  );
}
