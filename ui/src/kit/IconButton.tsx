import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { joinClasses } from "./text";
import { Tooltip } from "./Tooltip";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  label: string;
  size?: "sm" | "md";
  active?: boolean;
  tooltipSide?: "top" | "right" | "bottom" | "left";
  children: ReactNode;
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, size = "md", active = false, type = "button", tooltipSide, className, children, ...rest },
  ref,
) {
  return (
    <Tooltip content={label} side={tooltipSide}>
      <button
        ref={ref}
        type={type}
        aria-label={label}
        aria-pressed={active || undefined}
        className={joinClasses(
          "inline-flex shrink-0 items-center justify-center rounded-md text-fg-secondary transition-colors hover:bg-surface-2 hover:text-fg",
          "disabled:pointer-events-none disabled:opacity-50",
          size === "sm" ? "h-7 w-7" : "h-9 w-9",
          active && "bg-primary-soft text-primary hover:bg-primary-soft hover:text-primary",
          className,
        )}
        {...rest}
      >
        {children}
      </button>
    </Tooltip>
  );
});
