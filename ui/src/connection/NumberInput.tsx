import { useEffect, useState } from "react";
import { Input, type InputProps } from "../kit";

export interface NumberInputProps extends Omit<InputProps, "value" | "onChange" | "type"> {
  value: number;
  onChange: (value: number) => void;
}

// The number typed, fractions and negatives included; an empty (or not yet
// complete) entry counts as 0. Nothing is clamped: the back end judges.
const readNumber = (text: string): number => {
  if (text.trim() === "") return 0;
  const n = Number(text);
  return Number.isNaN(n) ? 0 : n;
};

/**
 * A number field bound to a store value. It keeps its own text so that an
 * emptied field stays empty while the store already holds 0, and follows the
 * store when the value is changed elsewhere.
 */
export function NumberInput({ value, onChange, className, ...rest }: NumberInputProps) {
  const [text, setText] = useState(() => String(value ?? ""));
  useEffect(() => {
    setText((current) => (readNumber(current) === value ? current : String(value ?? "")));
  }, [value]);
  return (
    <Input
      type="number"
      className={className}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        onChange(readNumber(e.target.value));
      }}
      {...rest}
    />
  );
}
