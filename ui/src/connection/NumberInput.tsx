import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Input, type InputProps } from "../kit";

export interface NumberInputProps extends Omit<InputProps, "value" | "onChange" | "type" | "min"> {
  value: number;
  onChange: (value: number) => void;
  /** The lowest value the arrow keys step down to. */
  min?: number;
}

// Connection numbers (ports, ids, time-outs, retries) are whole and never
// negative: a field takes digits only, so that what it shows is what is
// stored and sent. An emptied field stores 0. No upper bound is applied
// here: the back end judges a unit id of 300 or a port of 70000.
export const digitsOnly = (text: string): string => text.replace(/\D+/g, "");
const readDigits = (text: string): number => (text === "" ? 0 : Number(text));

/**
 * A number field bound to a store value. It keeps its own text so that an
 * emptied field stays empty while the store already holds 0, and follows the
 * store when the value is changed elsewhere.
 */
export function NumberInput({ value, onChange, className, min = 0, onKeyDown, ...rest }: NumberInputProps) {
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
  // The arrow keys step like a spinner would.
  const step = (e: KeyboardEvent<HTMLInputElement>) => {
    onKeyDown?.(e);
    if (e.defaultPrevented || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
    e.preventDefault();
    const current = readDigits(text);
    set(String(e.key === "ArrowUp" ? current + 1 : Math.max(min, current - 1)));
  };
  return (
    <Input
      type="text"
      inputMode="numeric"
      autoComplete="off"
      spellCheck={false}
      className={className}
      value={text}
      onChange={(e) => set(digitsOnly(e.target.value))}
      onKeyDown={step}
      {...rest}
    />
  );
}
