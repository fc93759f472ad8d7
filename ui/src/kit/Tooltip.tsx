import * as RadixTooltip from "@radix-ui/react-tooltip";
import { useState, type ReactElement, type ReactNode } from "react";

export const TOOLTIP_DELAY_MS = 250;

/** One provider for the whole page, so moving between triggers feels instant. */
export function TooltipProvider({ children }: { children: ReactNode }) {
  return <RadixTooltip.Provider delayDuration={TOOLTIP_DELAY_MS}>{children}</RadixTooltip.Provider>;
}

export interface TooltipProps {
  content: ReactNode;
  side?: "top" | "right" | "bottom" | "left";
  delay?: number;
  children: ReactElement;
}

export function Tooltip({ content, side = "top", delay = TOOLTIP_DELAY_MS, children }: TooltipProps) {
  // The bubble's portal exists only while it is shown: a page carries dozens
  // of closed tooltips, and each would otherwise render its portal on start.
  const [open, setOpen] = useState(false);
  return (
    <RadixTooltip.Root delayDuration={delay} open={open} onOpenChange={setOpen}>
      <RadixTooltip.Trigger asChild>{children}</RadixTooltip.Trigger>
      {open && (
        <RadixTooltip.Portal>
          <RadixTooltip.Content
            side={side}
            sideOffset={6}
            className="animate-pop-in z-50 max-w-[20rem] rounded-md bg-surface-3 px-2 py-1 text-[12px] font-medium text-fg shadow-pop"
          >
            {content}
            <RadixTooltip.Arrow width={10} height={5} className="fill-surface-3" />
          </RadixTooltip.Content>
        </RadixTooltip.Portal>
      )}
    </RadixTooltip.Root>
  );
}
