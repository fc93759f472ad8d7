import * as RadixSelect from "@radix-ui/react-select";
import { ChevronDown } from "lucide-react";
import { memo, useState } from "react";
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
 * A key costs what a key in a plain input costs: the list beside the text is
 * drawn again only when the port list changes or a typed text names a listed
 * port, and its items only while it is open.
 */
export function PortCombobox({ id, value, onChange, options, placeholder }: PortComboboxProps) {
  const listed = options.some((o) => o.value === value) ? value : "";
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
      <PortList listed={listed} options={options} onChange={onChange} />
    </div>
  );
}

const PortList = memo(function PortList({
  listed,
  options,
  onChange,
}: {
  listed: string;
  options: SelectOption[];
  onChange: (port: string) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <RadixSelect.Root
      value={listed}
      // Picking the port already typed changes nothing, so no choice is lost
      // when the primitive reports none for it.
      onValueChange={onChange}
      disabled={options.length === 0}
      open={open}
      onOpenChange={setOpen}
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
      {open && (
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
      )}
    </RadixSelect.Root>
  );
});
