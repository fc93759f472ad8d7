import { ChevronDown } from "lucide-react";
import { flushSync } from "react-dom";
import { useState, type ButtonHTMLAttributes, type ChangeEvent } from "react";
import { joinClasses, type SelectOption } from "../kit";

export const CELL_INPUT = "h-7 px-2 text-[12px]";

// A table cell's choice. Native, because a radix select in every drawn row
// made each row cost as much to mount as the whole rest of the dialog. Its
// list is filled only when the pointer or the focus reaches it: until then the
// one option it shows is all that is drawn.
export function CellSelect({ label, value, options, onChange }: { label: string; value: string; options: SelectOption[]; onChange: (v: string) => void }) {
  const [filled, setFilled] = useState(false);
  const fill = () => {
    if (!filled) flushSync(() => setFilled(true));
  };
  const current = options.find((o) => o.value === value);
  const known = current !== undefined;
  const shown = filled ? options : current ? [current] : [];
  return (
    <div className="relative">
      <select
        aria-label={label}
        value={known ? value : ""}
        onChange={(e) => onChange(e.target.value)}
        onPointerEnter={fill}
        onFocus={fill}
        className="h-7 w-full min-w-0 appearance-none rounded-md border border-border-default bg-surface-2 pr-6 pl-2 text-[12px] text-fg outline-none focus:border-primary focus:ring-2 focus:ring-ring"
      >
        {!known && <option value="" disabled hidden />}
        {shown.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      <ChevronDown size={13} className="pointer-events-none absolute top-1/2 right-1.5 -translate-y-1/2 text-fg-faint" />
    </div>
  );
}

// The kit's icon button without its tooltip: three of them in every drawn row
// would mount three tooltip roots per row. The label is still the native title.
export function RowButton({ label, className, children, ...rest }: { label: string } & ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      className={joinClasses(
        "inline-flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-fg-secondary transition-colors hover:bg-surface-2 hover:text-fg disabled:pointer-events-none disabled:opacity-50",
        className,
      )}
      {...rest}
    >
      {children}
    </button>
  );
}

// Upper-cases while typing without throwing the caret to the end.
export function upperCaseInPlace(e: ChangeEvent<HTMLInputElement>): string {
  const el = e.target;
  const upper = el.value.toUpperCase();
  if (upper !== el.value) {
    const { selectionStart, selectionEnd } = el;
    el.value = upper;
    el.setSelectionRange(selectionStart, selectionEnd);
  }
  return upper;
}
