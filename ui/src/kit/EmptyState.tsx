import type { ReactNode } from "react";
import { joinClasses } from "./text";

export interface EmptyStateProps {
  icon?: ReactNode;
  title: ReactNode;
  hint?: ReactNode;
  action?: ReactNode;
  className?: string;
}

export function EmptyState({ icon, title, hint, action, className }: EmptyStateProps) {
  return (
    <div className={joinClasses("flex h-full flex-col items-center justify-center gap-3 p-6 text-center", className)}>
      {icon && (
        <div className="flex h-14 w-14 items-center justify-center rounded-lg border border-border-default bg-surface-2 text-fg-faint">
          {icon}
        </div>
      )}
      <div className="text-[14px] font-semibold text-fg">{title}</div>
      {hint && <div className="max-w-[20rem] text-[12px] text-fg-faint">{hint}</div>}
      {action}
    </div>
  );
}
