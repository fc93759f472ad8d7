import { CircleAlert, CircleCheck, X } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "../i18n";
import { onDownloadDone } from "../ipc/events";
import { IconButton } from "../kit";
import { useDownloadStore } from "../stores/downloads";

/** How long a notice stays: a failure longer, since its reason wants reading. */
export const DOWNLOAD_NOTICE_MS = { done: 6000, failed: 12000 } as const;

/**
 * The window shell's word on a download, as a browser shows one: the file's path
 * once it is written, or the reason it could not be. It appears and goes without
 * animation, so nothing is left running between frames.
 */
export function DownloadNotice() {
  const { t } = useTranslation();
  const notice = useDownloadStore((s) => s.notice);
  const dismiss = useDownloadStore((s) => s.dismiss);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    onDownloadDone((done) => useDownloadStore.getState().show(done))
      .then((u) => (gone ? u() : (unlisten = u)))
      .catch(() => undefined); // outside the program there are no downloads to tell of
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => dismiss(notice.id), notice.error ? DOWNLOAD_NOTICE_MS.failed : DOWNLOAD_NOTICE_MS.done);
    return () => clearTimeout(timer);
  }, [notice, dismiss]);

  if (!notice) return null;
  const failed = notice.error !== null;
  const Icon = failed ? CircleAlert : CircleCheck;
  return (
    <div
      role={failed ? "alert" : "status"}
      data-testid="download-notice"
      data-state={failed ? "failed" : "done"}
      className="fixed right-4 bottom-10 z-50 flex w-[420px] max-w-[calc(100vw-2rem)] items-start gap-2.5 rounded-lg border border-border-default bg-surface-1 py-2.5 pr-1.5 pl-3 shadow-pop"
    >
      <Icon size={16} className={failed ? "mt-0.5 shrink-0 text-danger" : "mt-0.5 shrink-0 text-success"} />
      <div className="min-w-0 flex-1">
        <div className="text-[12px] font-semibold text-fg">{failed ? t("download.failed") : t("download.done")}</div>
        <div data-selectable data-testid="download-path" className="mt-0.5 font-mono text-[11px] break-all text-fg-secondary">
          {notice.path}
        </div>
        {failed && (
          <div data-selectable data-testid="download-error" className="mt-1 text-[11px] text-danger">
            {notice.error}
          </div>
        )}
      </div>
      <IconButton size="sm" label={t("download.dismiss")} tooltipSide="left" onClick={() => dismiss(notice.id)}>
        <X size={14} />
      </IconButton>
    </div>
  );
}
