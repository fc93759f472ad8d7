import { useEffect, useState } from "react";
import { Input, type InputProps } from "../kit";

export interface ParsedNumberInputProps extends Omit<InputProps, "value" | "onChange" | "type"> {
  value: number;
  /** The number an entry gives, or null to keep the previous value. */
  parse: (text: string) => number | null;
  onChange: (value: number) => void;
}

export const parseLeadingInt = (text: string): number | null => {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
};

export const parseLeadingDecimal = (text: string): number | null => {
  const n = parseFloat(text);
  return Number.isFinite(n) ? n : null;
};

/**
 * A number field whose entry is read by `parse`; an entry that gives nothing
 * (an emptied field, a lone sign) keeps the stored value while the operator
 * goes on typing, and the field shows the stored value again when left.
 */
export function ParsedNumberInput({ value, parse, onChange, onBlur, ...rest }: ParsedNumberInputProps) {
  const [text, setText] = useState(() => String(value));
  useEffect(() => {
    setText((current) => (parse(current) === value ? current : String(value)));
  }, [value, parse]);
  return (
    <Input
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
