import { useTranslation } from "../i18n";
import type { SessionId } from "../ipc/types";
import { StatusDot } from "../kit";
import { INITIAL_RUNTIME, useConnectionStore } from "../connection/store";
import { useUiStore } from "../stores/ui";
import { PRODUCT_VERSION } from "../product";
import { cnetSummary, rtuSummary, tcpSummary } from "./statusSummary";

function useSummary(id: SessionId): string {
  return useConnectionStore((s) =>
    id === "modbus_rtu" ? rtuSummary(s.rtu) : id === "modbus_tcp" ? tcpSummary(s.tcp) : cnetSummary(s.cnet),
  );
}

function SessionStatus({ id }: { id: SessionId }) {
  const { t } = useTranslation();
  const runtime = useConnectionStore((s) => s.runtime[id] ?? INITIAL_RUNTIME);
  const summary = useSummary(id);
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
