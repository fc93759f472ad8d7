import * as RadixTabs from "@radix-ui/react-tabs";
import { joinClasses } from "./text";

export interface TabItem<V extends string = string> {
  value: V;
  label: string;
}

export interface TabsProps<V extends string = string> {
  value: V;
  onChange: (value: V) => void;
  items: TabItem<V>[];
  className?: string;
}

/** The strip of triggers only; the caller shows the content of the active tab. */
export function Tabs<V extends string = string>({ value, onChange, items, className }: TabsProps<V>) {
  return (
    <RadixTabs.Root value={value} onValueChange={(v) => onChange(v as V)}>
      <RadixTabs.List className={joinClasses("flex items-stretch gap-1 border-b border-border-default", className)}>
        {items.map((item) => (
          <RadixTabs.Trigger
            key={item.value}
            value={item.value}
            className="-mb-px h-9 border-b-2 border-transparent px-3 text-[13px] font-medium text-fg-faint transition-colors hover:text-fg-secondary data-[state=active]:border-primary data-[state=active]:text-fg"
          >
            {item.label}
          </RadixTabs.Trigger>
        ))}
      </RadixTabs.List>
    </RadixTabs.Root>
  );
}
