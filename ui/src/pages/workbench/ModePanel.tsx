import type { ReactNode } from "react";
import { Panel, SegmentedControl, type SegmentOption } from "../../kit";

/** The untitled panel at the top of the side column that chooses the page's mode. */
export function ModePanel<M extends string>({
  mode,
  options,
  onChange,
  children,
}: {
  mode: M;
  options: SegmentOption<M>[];
  onChange: (mode: M) => void;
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
      />
    </Panel>
  );
}
