import { forwardRef, useEffect, useRef, useState, type FocusEvent, type ForwardedRef, type KeyboardEvent } from "react";
import { Input, type InputProps } from "./Input";

type Shared = Omit<InputProps, "value" | "defaultValue" | "onChange" | "type" | "min" | "max">;

/**
 * How a field's entry reaches the stored value:
 * - "digits": digits only, stored on every keystroke, an emptied field as 0,
 *   with arrow keys that step down to `min` (connection numbers, which are
 *   whole, never negative and judged by the back end);
 * - "leading": the leading integer (or, with `decimal`, the leading decimal)
 *   of the entry is stored as it is typed; an entry that gives none keeps the
 *   stored value, and leaving the field shows it again (preset cells);
 * - "bound" (the default): stored on Enter or on leaving the field, within
 *   `min` and `max`, the text left alone meanwhile; Escape restores it.
 */
export type NumberFieldProps = Shared & { value: number } & (
    | { commit: "digits"; onChange: (value: number) => void; min?: number }
    | { commit: "leading"; decimal?: boolean; onChange: (value: number) => void; min?: number }
    | { commit?: "bound"; onCommit: (value: number) => void; min?: number; max?: number; integer?: boolean }
  );

export const digitsOnly = (text: string): string => text.replace(/\D+/g, "");
const readDigits = (text: string): number => (text === "" ? 0 : Number(text));

export const parseLeadingInt = (text: string): number | null => {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
};

export const parseLeadingDecimal = (text: string): number | null => {
  const n = parseFloat(text);
  return Number.isFinite(n) ? n : null;
};

// Only what can belong to a number of the field's kind survives a keystroke
// or a paste, so a letter never looks as if it had been taken.
function keepNumberCharacters(text: string, integer: boolean, negative: boolean): string {
  let out = "";
  let point = false;
  for (const ch of text) {
    if (ch >= "0" && ch <= "9") out += ch;
    else if (ch === "-" && negative && out === "") out = "-";
    else if (ch === "." && !integer && !point) {
      point = true;
      out += ch;
    }
  }
  return out;
}

function readNumber(text: string): number | null {
  if (text === "" || text === "-" || text === "." || text === "-.") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

export const NumberField = forwardRef<HTMLInputElement, NumberFieldProps>(function NumberField(props, ref) {
  if (props.commit === "digits") {
    const { commit: _, ...rest } = props;
    return <DigitsField {...rest} inputRef={ref} />;
  }
  if (props.commit === "leading") {
    const { commit: _, decimal, ...rest } = props;
    return <LeadingField {...rest} parse={decimal ? parseLeadingDecimal : parseLeadingInt} inputRef={ref} />;
  }
  const { commit: _, ...rest } = props;
  return <BoundField {...rest} inputRef={ref} />;
});

type Inner<P> = P & { inputRef: ForwardedRef<HTMLInputElement> };

function DigitsField({ value, onChange, min = 0, onKeyDown, inputRef, ...rest }: Inner<Shared & { value: number; onChange: (v: number) => void; min?: number }>) {
  // Its own text, so that an emptied field stays empty while the store already holds 0.
  const [text, setText] = useState(() => String(value ?? ""));
  // Only a value that changed since the last one shown is taken over (the
  // first is already in the text), so mounting a form costs no second render.
  const shown = useRef(value);
  useEffect(() => {
    if (shown.current === value) return;
    shown.current = value;
    setText((current) => (readDigits(current) === value ? current : String(value ?? "")));
  }, [value]);
  const set = (next: string) => {
    setText(next);
    onChange(readDigits(next));
  };
  const step = (e: KeyboardEvent<HTMLInputElement>) => {
    onKeyDown?.(e);
    if (e.defaultPrevented || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
    e.preventDefault();
    const current = readDigits(text);
    set(String(e.key === "ArrowUp" ? current + 1 : Math.max(min, current - 1)));
  };
  return (
    <Input
      ref={inputRef}
      type="text"
      inputMode="numeric"
      autoComplete="off"
      spellCheck={false}
      value={text}
      onChange={(e) => set(digitsOnly(e.target.value))}
      onKeyDown={step}
      {...rest}
    />
  );
}

function LeadingField({
  value,
  parse,
  onChange,
  onBlur,
  inputRef,
  ...rest
}: Inner<Shared & { value: number; parse: (text: string) => number | null; onChange: (v: number) => void; min?: number }>) {
  const [text, setText] = useState(() => String(value));
  useEffect(() => {
    setText((current) => (parse(current) === value ? current : String(value)));
  }, [value, parse]);
  return (
    <Input
      ref={inputRef}
      type="number"
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const n = parse(e.target.value);
        if (n !== null && n !== value) onChange(n);
      }}
      onBlur={(e) => {
        setText(String(value));
        onBlur?.(e);
      }}
      {...rest}
    />
  );
}

function BoundField({
  value,
  onCommit,
  min,
  max,
  integer = true,
  onFocus,
  onBlur,
  onKeyDown,
  inputRef,
  ...rest
}: Inner<Shared & { value: number; onCommit: (v: number) => void; min?: number; max?: number; integer?: boolean }>) {
  const [draft, setDraft] = useState<string | null>(null);
  const negative = min === undefined || min < 0;

  const commit = (text: string) => {
    const read = readNumber(text);
    if (read === null) return value;
    let n = integer ? Math.trunc(read) : read;
    if (min !== undefined) n = Math.max(min, n);
    if (max !== undefined) n = Math.min(max, n);
    if (n !== value) onCommit(n);
    return n;
  };

  return (
    <Input
      ref={inputRef}
      type="text"
      inputMode={integer ? "numeric" : "decimal"}
      autoComplete="off"
      spellCheck={false}
      value={draft ?? String(value)}
      onFocus={(e: FocusEvent<HTMLInputElement>) => {
        setDraft(String(value));
        onFocus?.(e);
      }}
      onChange={(e) => setDraft(keepNumberCharacters(e.target.value, integer, negative))}
      onBlur={(e: FocusEvent<HTMLInputElement>) => {
        if (draft !== null) commit(draft);
        setDraft(null);
        onBlur?.(e);
      }}
      onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
        if (e.key === "Enter" && draft !== null) setDraft(String(commit(draft)));
        else if (e.key === "Escape" && draft !== null) setDraft(String(value));
        onKeyDown?.(e);
      }}
      {...rest}
    />
  );
}
