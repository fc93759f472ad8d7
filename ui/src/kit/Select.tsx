import * as RadixSelect from "@radix-ui/react-select";
import { Check, ChevronDown } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { joinClasses } from "./text";

export interface SelectOption<V extends string = string> {
  value: V;
  label: string;
  disabled?: boolean;
}

export interface SelectProps<V extends string = string> {
  value: V | "" | undefined;
  onChange: (value: V) => void;
  options: SelectOption<V>[];
  placeholder?: string;
  disabled?: boolean;
  size?: "sm" | "md";
  className?: string;
  id?: string;
  "aria-label"?: string;
}

export function Select<V extends string = string>({
  value,
  onChange,
  options,
  placeholder,
  disabled,
  size = "md",
  className,
  id,
  "aria-label": ariaLabel,
}: SelectProps<V>) {
  // The list is rendered only while it is open. Closed, the primitive would
  // render every option into a detached fragment after mounting (a second
  // render of each select before the first paint) only to find the chosen
  // label; the trigger draws that label itself.
  const [open, setOpen] = useState(false);
  const chosen = value ? options.find((o) => o.value === value) : undefined;
  const typeahead = useClosedTypeahead(options, value, onChange);
  return (
    <RadixSelect.Root
      value={value || undefined}
      onValueChange={(v) => onChange(v as V)}
      disabled={disabled}
      open={open}
      onOpenChange={setOpen}
    >
      <RadixSelect.Trigger
        id={id}
        aria-label={ariaLabel}
        onKeyDown={typeahead}
        className={joinClasses(
          "inline-flex w-full min-w-0 items-center justify-between gap-2 rounded-md border border-border-default bg-surface-2 px-3 text-fg outline-none transition",
          "focus:border-primary focus:ring-2 focus:ring-ring disabled:cursor-not-allowed disabled:opacity-50 data-[placeholder]:text-fg-faint",
          size === "sm" ? "h-7 text-[12px]" : "h-9 text-[13px]",
          className,
        )}
      >
        <span className="user-text truncate" title={chosen?.label}>
          <RadixSelect.Value placeholder={placeholder}>{chosen?.label}</RadixSelect.Value>
        </span>
        <RadixSelect.Icon className="shrink-0 text-fg-faint">
          <ChevronDown size={14} />
        </RadixSelect.Icon>
      </RadixSelect.Trigger>
      {open && (
        <RadixSelect.Portal>
          <RadixSelect.Content
            position="popper"
            sideOffset={6}
            className="animate-pop-in z-50 max-h-[var(--radix-select-content-available-height)] min-w-[var(--radix-select-trigger-width)] overflow-hidden rounded-lg border border-border-default bg-surface-1 shadow-pop"
          >
            <SelectItems options={options} />
          </RadixSelect.Content>
        </RadixSelect.Portal>
      )}
    </RadixSelect.Root>
  );
}

/** The open list of a select's options, drawn alike wherever a radix select opens. */
export function SelectItems<V extends string>({ options }: { options: readonly SelectOption<V>[] }) {
  return (
    <RadixSelect.Viewport className="p-1">
      {options.map((o) => (
        <RadixSelect.Item
          key={o.value}
          value={o.value}
          disabled={o.disabled}
          className={joinClasses(
            "relative flex h-8 cursor-pointer items-center rounded-md pr-8 pl-2.5 text-[13px] text-fg outline-none select-none",
            "data-[highlighted]:bg-surface-2 data-[state=checked]:text-primary data-[disabled]:pointer-events-none data-[disabled]:opacity-40",
          )}
        >
          <span className="user-text min-w-0 truncate" title={o.label}>
            <RadixSelect.ItemText>{o.label}</RadixSelect.ItemText>
          </span>
          <RadixSelect.ItemIndicator className="absolute right-2 inline-flex items-center">
            <Check size={14} />
          </RadixSelect.ItemIndicator>
        </RadixSelect.Item>
      ))}
    </RadixSelect.Viewport>
  );
}

const TYPEAHEAD_RESET_MS = 1000;

/**
 * Typing on the closed trigger chooses the next enabled option whose label
 * starts with the typed text (the list's own search works only while open).
 */
function useClosedTypeahead<V extends string>(
  options: SelectOption<V>[],
  value: V | "" | undefined,
  onChange: (value: V) => void,
) {
  const typed = useRef({ text: "", at: 0 });
  return (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key.length !== 1 || e.ctrlKey || e.altKey || e.metaKey || e.key === " ") return;
    const now = e.timeStamp;
    const t = typed.current;
    t.text = now - t.at > TYPEAHEAD_RESET_MS ? e.key : t.text + e.key;
    t.at = now;
    const search = t.text.toLowerCase();
    // One repeated letter steps through the options that start with it.
    const repeated = [...search].every((c) => c === search[0]) ? search[0] : search;
    const enabled = options.filter((o) => !o.disabled);
    const start = enabled.findIndex((o) => o.value === value);
    const ordered = [...enabled.slice(start + 1), ...enabled.slice(0, start + 1)];
    const next = ordered.find((o) => o.label.toLowerCase().startsWith(repeated));
    if (!next) return;
    e.preventDefault();
    if (next.value !== value) onChange(next.value);
  };
}
