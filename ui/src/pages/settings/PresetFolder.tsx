import { FolderOpen } from "lucide-react";
import { useEffect, useState } from "react";
import { errorText } from "../../ipc/bridge";
import { getPresetDir } from "../../ipc/commands";
import { openPath } from "../../ipc/window";
import { Button } from "../../kit";

const ignore = () => undefined;

/** The user presets' folder as the back end names it, and its opening in the file manager. */
function usePresetFolder() {
  const [dir, setDir] = useState<string | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    getPresetDir()
      .then((path) => live && setDir(path))
      .catch(ignore);
    return () => {
      live = false;
    };
  }, []);

  const openFolder = () => {
    if (dir === null) return;
    openPath(dir)
      .then(() => setOpenError(null))
      .catch((e: unknown) => setOpenError(errorText(e)));
  };

  return { dir, openError, openFolder };
}

export function PresetFolder() {
  const { dir, openError, openFolder } = usePresetFolder();
  return (
    <div className="flex flex-col gap-2">
      <div className="text-[13px] text-fg">사용자 프리셋 저장 폴더</div>
      <div className="flex items-center gap-2">
        <div
          data-selectable
          data-testid="preset-dir"
          className="h-8 min-w-0 flex-1 truncate rounded-md border border-border-default bg-surface-2 px-3 font-mono text-[12px] leading-8 text-fg-secondary"
        >
          {dir ?? "경로를 불러오는 중…"}
        </div>
        <Button variant="subtle" size="sm" disabled={dir === null} onClick={openFolder}>
          <FolderOpen size={14} />
          폴더 열기
        </Button>
      </div>
      {openError !== null && <div className="text-[11px] text-danger">폴더 열기 실패: {openError}</div>}
    </div>
  );
}
