import { joinClasses } from "./text";

export interface SegmentOption<V extends string = string> {
  value: V;
  label: string;
  title?: string;
}

export interface SegmentedControlProps<V extends string = string> {
  value: V;
  onChange: (value: V) => void;
  options: SegmentOption<V>[];
  size?: "sm" | "md";
  className?: string;
  "aria-label"?: string;
  disabled?: boolean;
}

export function SegmentedControl<V extends string = string>({
  value,
  onChange,
  options,
  size = "md",
  className,
  "aria-label": ariaLabel,
  disabled = false,
}: SegmentedControlProps<V>) {
  return (
    <div
      role="tablist"
      aria-label={ariaLabel}
      className={joinClasses(
        "inline-flex items-center gap-0.5 rounded-md border border-border-default bg-surface-2 p-0.5",
        size === "sm" ? "h-7" : "h-9",
        className,
      )}
    >
      {options.map((o) => {
        const selected = o.value === value;
        return (
          <button
            key={o.value}
            type="button"
            role="tab"
            aria-selected={selected}
            title={o.title}
            disabled={disabled}
            onClick={() => onChange(o.value)}
            className={joinClasses(
              "h-full rounded-[5px] font-medium whitespace-nowrap transition-colors",
              size === "sm" ? "px-2 text-[11px]" : "px-3 text-[12px]",
              selected ? "bg-surface-1 text-fg shadow-card" : "text-fg-faint enabled:hover:text-fg-secondary",
              "disabled:cursor-not-allowed",
            )}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}
