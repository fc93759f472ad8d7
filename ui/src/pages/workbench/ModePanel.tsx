import type { ReactNode } from "react";
import { Panel, SegmentedControl, type SegmentOption } from "../../kit";

/** The untitled panel at the top of the side column that chooses the page's mode. */
export function ModePanel<M extends string>({
  mode,
  options,
  onChange,
  locked = false,
  children,
}: {
  mode: M;
  options: SegmentOption<M>[];
  onChange: (mode: M) => void;
  /** A session is open (or opening): it keeps its kind, so the page keeps its mode until it is closed. */
  locked?: boolean;
  children?: ReactNode;
}) {
  return (
    <Panel bodyClassName="flex flex-col gap-3">
      {children}
      <SegmentedControl<M>
        aria-label="모드"
        className="w-full [&>button]:flex-1"
        value={mode}
        onChange={onChange}
        options={options}
        disabled={locked}
      />
      {locked && (
        <p className="text-[11px] text-fg-faint" data-testid="mode-locked">
          연결된 동안에는 모드를 바꿀 수 없습니다. 연결 해제 후 바꾸세요.
        </p>
      )}
    </Panel>
  );
}
