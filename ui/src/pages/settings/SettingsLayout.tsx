import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { NumberField, Panel } from "../../kit";

export function SettingsPanel({ icon: Icon, title, children }: { icon: LucideIcon; title: string; children: ReactNode }) {
  return (
    <Panel
      title={
        <span className="flex items-center gap-2">
          <Icon size={13} />
          {title}
        </span>
      }
      bodyClassName="flex flex-col gap-4"
    >
      {children}
    </Panel>
  );
}

export function SettingRow({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-6">
      <div className="min-w-0">
        <div className="text-[13px] text-fg">{title}</div>
        <div className="text-[11px] text-fg-faint">{description}</div>
      </div>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </div>
  );
}

export interface NumberSettingProps {
  /** The row's title, and the field's label. */
  title: string;
  description: string;
  value: number;
  min: number;
  max?: number;
  onCommit: (n: number) => void;
}

/** A setting's number row: the typed text stays as it is until Enter or leaving the field stores it. */
export function NumberSettingRow({ title, description, value, min, max, onCommit }: NumberSettingProps) {
  return (
    <SettingRow title={title} description={description}>
      <NumberField aria-label={title} className="w-32 text-right font-mono" value={value} min={min} max={max} onCommit={onCommit} />
    </SettingRow>
  );
}
