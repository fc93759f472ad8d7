import { forwardRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import { Input, type InputProps } from "./Input";

export interface NumberFieldProps
  extends Omit<InputProps, "value" | "defaultValue" | "onChange" | "type" | "min" | "max" | "step"> {
  /** The stored value; shown whenever the field does not have the focus. */
  value: number;
  /** Receives the committed value (Enter or leaving the field), already within min and max. */
  onCommit: (value: number) => void;
  min?: number;
  max?: number;
  /** Whole numbers only (the default): any other character is dropped as it is typed. */
  integer?: boolean;
}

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

/**
 * A number field that leaves the operator's text alone while it has the focus
 * and applies its bounds only when the entry is committed: with a lower bound
 * of 100, typing 500 passes through 5 and 50 without being pushed up to 100.
 * An empty or unreadable entry keeps the stored value; Escape restores it.
 */
export const NumberField = forwardRef<HTMLInputElement, NumberFieldProps>(function NumberField(
  { value, onCommit, min, max, integer = true, onFocus, onBlur, onKeyDown, ...rest },
  ref,
) {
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
      ref={ref}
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
});
