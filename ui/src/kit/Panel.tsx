import type { ReactNode } from "react";
import { joinClasses } from "./text";

export interface PanelProps {
  title?: ReactNode;
  actions?: ReactNode;
  className?: string;
  bodyClassName?: string;
  children?: ReactNode;
}

export function Panel({ title, actions, className, bodyClassName, children }: PanelProps) {
  return (
    // Laid out and painted on its own (its height still follows its contents),
    // so a change inside draws this panel alone.
    <section className={joinClasses("panel flex min-h-0 flex-col [contain:layout_paint]", className)}>
      {(title !== undefined || actions !== undefined) && (
        <header className="flex h-11 shrink-0 items-center gap-2 border-b border-border-default px-4">
          <h2 className="section-label min-w-0 flex-1 truncate">{title}</h2>
          {actions && <div className="flex shrink-0 items-center gap-1">{actions}</div>}
        </header>
      )}
      <div className={joinClasses("min-h-0 flex-1 p-4", bodyClassName)}>{children}</div>
    </section>
  );
}
