import * as RadixDialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { joinClasses } from "./text";

export type DialogSize = "sm" | "md" | "lg" | "xl";

const WIDTHS: Record<DialogSize, string> = {
  sm: "max-w-[24rem]",
  md: "max-w-[32rem]",
  lg: "max-w-[42rem]",
  xl: "max-w-[56rem]",
};

export interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title?: ReactNode;
  description?: ReactNode;
  footer?: ReactNode;
  size?: DialogSize;
  bodyClassName?: string;
  /** Extra classes of the dialog box itself, for example a wider `max-w-*`. */
  className?: string;
  /** Called as the dialog takes the focus; prevent its default to focus something else than the first control. */
  onOpenAutoFocus?: (event: Event) => void;
  children?: ReactNode;
}

export function Dialog({ open, onOpenChange, title, description, footer, size = "md", bodyClassName, className, onOpenAutoFocus, children }: DialogProps) {
  const hasHeader = title !== undefined || description !== undefined;
  return (
    <RadixDialog.Root open={open} onOpenChange={onOpenChange}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="animate-fade-in fixed inset-0 z-40 bg-overlay backdrop-blur-sm" />
        <RadixDialog.Content
          onOpenAutoFocus={onOpenAutoFocus}
          {...(description === undefined ? { "aria-describedby": undefined } : {})}
          className={joinClasses(
            "panel [border-image:none] animate-pop-in fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] w-[calc(100vw-2rem)] -translate-x-1/2 -translate-y-1/2 flex-col shadow-pop outline-none",
            WIDTHS[size],
            className,
          )}
        >
          {hasHeader ? (
            <div className="flex items-start gap-3 border-b border-border-default px-5 py-4">
              <div className="min-w-0 flex-1">
                {title !== undefined ? (
                  <RadixDialog.Title className="text-[14px] font-semibold text-fg">{title}</RadixDialog.Title>
                ) : (
                  <RadixDialog.Title className="sr-only">대화상자</RadixDialog.Title>
                )}
                {description !== undefined && (
                  <RadixDialog.Description className="mt-0.5 text-[12px] text-fg-secondary">
                    {description}
                  </RadixDialog.Description>
                )}
              </div>
              <RadixDialog.Close
                aria-label="닫기"
                className="-mr-1.5 inline-flex h-7 w-7 items-center justify-center rounded-md text-fg-secondary hover:bg-surface-2 hover:text-fg"
              >
                <X size={16} />
              </RadixDialog.Close>
            </div>
          ) : (
            <RadixDialog.Title className="sr-only">대화상자</RadixDialog.Title>
          )}
          <div className={joinClasses("min-h-0 flex-1 overflow-auto px-5 py-4", bodyClassName)}>{children}</div>
          {footer && (
            <div className="flex items-center justify-end gap-2 border-t border-border-default px-5 py-3">{footer}</div>
          )}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
