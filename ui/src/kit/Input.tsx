import { forwardRef, type InputHTMLAttributes } from "react";
import { joinClasses } from "./text";

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  invalid?: boolean;
}

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  { invalid = false, className, ...rest },
  ref,
) {
  return (
    <input
      ref={ref}
      aria-invalid={invalid || undefined}
      className={joinClasses(
        "h-9 w-full rounded-md border border-border-default bg-surface-2 px-3 text-[13px] text-fg outline-none transition",
        "placeholder:text-fg-faint focus:border-primary focus:ring-2 focus:ring-ring disabled:opacity-50",
        invalid && "border-danger focus:border-danger",
        className,
      )}
      {...rest}
    />
  );
});
