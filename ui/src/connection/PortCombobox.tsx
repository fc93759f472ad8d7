import * as RadixSelect from "@radix-ui/react-select";
import { ChevronDown } from "lucide-react";
import { Input, joinClasses, SelectItems, type SelectOption } from "../kit";

export interface PortComboboxProps {
  id: string;
  value: string;
  onChange: (port: string) => void;
  options: SelectOption[];
  placeholder: string;
}

/**
 * The serial port: a listed port picked from the list, or any path typed.
 * Pseudo-terminals, socat links and /dev/serial/by-id names are opened like
 * any port but are not in the device database, so the list alone would hide
 * them. The text is stored as typed; the back end judges whether it opens.
 */
export function PortCombobox({ id, value, onChange, options, placeholder }: PortComboboxProps) {
  return (
    <div className="flex min-w-0 flex-1 items-center">
      <Input
        id={id}
        value={value}
        placeholder={placeholder}
        autoComplete="off"
        spellCheck={false}
        className="rounded-r-none font-mono text-[12px]"
        onChange={(e) => onChange(e.target.value)}
      />
      <RadixSelect.Root
        // Keyed by the value so that picking the port already typed still reports a choice.
        key={value}
        value={options.some((o) => o.value === value) ? value : undefined}
        onValueChange={onChange}
        disabled={options.length === 0}
      >
        <RadixSelect.Trigger
          aria-label="포트 목록"
          className={joinClasses(
            "inline-flex h-9 w-8 shrink-0 items-center justify-center rounded-r-md border border-l-0 border-border-default bg-surface-2 text-fg-faint outline-none",
            "hover:text-fg focus:border-primary focus:ring-2 focus:ring-ring disabled:cursor-not-allowed disabled:opacity-50",
          )}
        >
          <ChevronDown size={14} />
        </RadixSelect.Trigger>
        <RadixSelect.Portal>
          <RadixSelect.Content
            position="popper"
            align="end"
            sideOffset={6}
            className="animate-pop-in z-50 max-h-[var(--radix-select-content-available-height)] min-w-[14rem] overflow-hidden rounded-lg border border-border-default bg-surface-1 shadow-pop"
          >
            <SelectItems options={options} />
          </RadixSelect.Content>
        </RadixSelect.Portal>
      </RadixSelect.Root>
    </div>
  );
}
