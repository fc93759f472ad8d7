import { clsx, type ClassValue } from "clsx";

// Joining class texts by a small table of the utilities this interface uses:
// of two classes with the same variants that set the same property the later
// wins, and one that sets several (p-2, rounded, inset-0, truncate) also drops
// the earlier ones that set one of them (px-3, rounded-r-md, top-0,
// whitespace-pre). A class the table does not know is kept as it is. A table
// of every utility there is would cost the start-up its size and its build.

/** Classes that are a group on their own, by name. */
const EXACT: Record<string, string> = {};
const exact = (group: string, ...names: string[]) => names.forEach((n) => (EXACT[n] = group));
exact("display", "block", "inline-block", "inline", "flex", "inline-flex", "table", "inline-table", "table-cell", "table-row",
  "table-row-group", "table-header-group", "table-footer-group", "table-column", "table-column-group", "table-caption",
  "flow-root", "grid", "inline-grid", "contents", "list-item", "hidden");
exact("position", "static", "fixed", "absolute", "relative", "sticky");
exact("visibility", "visible", "invisible", "collapse");
exact("sr", "sr-only");
exact("not-sr", "not-sr-only");
exact("truncate", "truncate");
exact("text-overflow", "text-ellipsis", "text-clip");
exact("text-wrap", "text-wrap", "text-nowrap", "text-balance", "text-pretty");
exact("text-align", "text-left", "text-center", "text-right", "text-justify", "text-start", "text-end");
exact("font-weight", ...["thin", "extralight", "light", "normal", "medium", "semibold", "bold", "extrabold", "black"].map((w) => `font-${w}`));
exact("font-family", "font-sans", "font-serif", "font-mono");
exact("flex-direction", "flex-row", "flex-row-reverse", "flex-col", "flex-col-reverse");
exact("flex-wrap", "flex-wrap", "flex-wrap-reverse", "flex-nowrap");
exact("border-style", "border-solid", "border-dashed", "border-dotted", "border-double", "border-hidden", "border-none");
exact("border-collapse", "border-collapse", "border-separate");
exact("table-layout", "table-auto", "table-fixed");
exact("transition", "transition", "transition-all", "transition-colors", "transition-opacity", "transition-shadow", "transition-transform", "transition-none");
exact("animate", "animate-spin", "animate-ping", "animate-pulse", "animate-bounce", "animate-none");
exact("outline-style", "outline-none", "outline-solid", "outline-dashed", "outline-dotted", "outline-double", "outline-hidden");
exact("break", "break-normal", "break-words", "break-all", "break-keep");
exact("grow", "grow");
exact("shrink", "shrink");
exact("blur", "blur");
exact("backdrop-blur", "backdrop-blur");
exact("shadow", "shadow");
exact("ring-w", "ring");
exact("outline-w", "outline");
exact("resize", "resize", "resize-none", "resize-x", "resize-y");
exact("border-w", "border");
for (const side of ["x", "y", "t", "r", "b", "l", "s", "e"]) exact(`border-w-${side}`, `border-${side}`);
exact("rounded", "rounded");
for (const corner of ["t", "r", "b", "l", "s", "e", "tl", "tr", "br", "bl", "ss", "se", "es", "ee"]) exact(`rounded-${corner}`, `rounded-${corner}`);

const NUMBER = /^\d+(\.\d+)?$|^px$/;
const T_SHIRT = /^(\d*xs|sm|md|lg|\d*xl|base)$/;
const ARBITRARY_LENGTH = /^\[(-?\d*\.?\d+(px|r?em|%|vh|vw|ch|ex)|calc\(.*\)|length:.*)\]$/;
const ARBITRARY = /^\[.*\]$/;

const same = (prefix: string) => () => prefix;
const SIDES = ["x", "y", "t", "r", "b", "l", "s", "e"];
const CORNERS = ["t", "r", "b", "l", "s", "e", "tl", "tr", "br", "bl", "ss", "se", "es", "ee"];

/** Utilities with a value after a prefix: the prefix, and the group that a value puts the class in. */
const FAMILIES: Record<string, (value: string) => string | undefined> = {
  text: (v) => (T_SHIRT.test(v) || ARBITRARY_LENGTH.test(v) ? "font-size" : "text-color"),
  bg: same("bg-color"),
  flex: same("flex"),
  ring: (v) => (NUMBER.test(v) || ARBITRARY_LENGTH.test(v) ? "ring-w" : "ring-color"),
  outline: (v) => (NUMBER.test(v) || ARBITRARY_LENGTH.test(v) ? "outline-w" : "outline-color"),
  border: (v) => (NUMBER.test(v) || ARBITRARY_LENGTH.test(v) ? "border-w" : "border-color"),
  rounded: same("rounded"),
  animate: (v) => (ARBITRARY.test(v) ? "animate" : undefined),
  transition: (v) => (ARBITRARY.test(v) ? "transition" : undefined),
};
for (const side of SIDES) {
  FAMILIES[`border-${side}`] = (v) => (NUMBER.test(v) || ARBITRARY_LENGTH.test(v) ? `border-w-${side}` : `border-color-${side}`);
  FAMILIES[`p${side}`] = same(`p${side}`);
  FAMILIES[`m${side}`] = same(`m${side}`);
}
for (const corner of CORNERS) FAMILIES[`rounded-${corner}`] = same(`rounded-${corner}`);
for (const prefix of [
  "p", "m", "w", "h", "size", "min-w", "min-h", "max-w", "max-h", "inset", "inset-x", "inset-y", "top", "right", "bottom", "left",
  "start", "end", "gap", "gap-x", "gap-y", "z", "opacity", "leading", "tracking", "cursor", "shadow", "items", "justify",
  "self", "content", "order", "basis", "grow", "shrink", "brightness", "blur", "backdrop-blur", "rotate", "scale", "col-span",
  "grid-cols", "grid-rows", "overflow", "overflow-x", "overflow-y", "translate-x", "translate-y", "duration", "ease", "delay",
  "whitespace", "pointer-events", "select", "appearance", "accent", "fill", "stroke",
])
  FAMILIES[prefix] ??= same(prefix);

const PADDING = ["px", "py", "ps", "pe", "pt", "pr", "pb", "pl"];
const MARGIN = ["mx", "my", "ms", "me", "mt", "mr", "mb", "ml"];

/** What a class of each group drops besides the earlier classes of its own group. */
const OVERRIDES: Record<string, readonly string[]> = {
  overflow: ["overflow-x", "overflow-y"],
  inset: ["inset-x", "inset-y", "start", "end", "top", "right", "bottom", "left"],
  "inset-x": ["start", "end", "right", "left"],
  "inset-y": ["top", "bottom"],
  flex: ["basis", "grow", "shrink"],
  gap: ["gap-x", "gap-y"],
  p: PADDING,
  px: ["ps", "pe", "pr", "pl"],
  py: ["pt", "pb"],
  m: MARGIN,
  mx: ["ms", "me", "mr", "ml"],
  my: ["mt", "mb"],
  size: ["w", "h"],
  "font-size": ["leading"],
  truncate: ["text-overflow", "overflow", "overflow-x", "overflow-y", "whitespace"],
  sr: ["not-sr", "position", "size", "w", "h", "p", ...PADDING, "m", ...MARGIN, "overflow", "overflow-x", "overflow-y", "whitespace"],
  "not-sr": ["sr"],
  rounded: CORNERS.map((c) => `rounded-${c}`),
  "rounded-s": ["rounded-ss", "rounded-es"],
  "rounded-e": ["rounded-se", "rounded-ee"],
  "rounded-t": ["rounded-tl", "rounded-tr"],
  "rounded-r": ["rounded-tr", "rounded-br"],
  "rounded-b": ["rounded-br", "rounded-bl"],
  "rounded-l": ["rounded-tl", "rounded-bl"],
  "border-w": SIDES.map((s) => `border-w-${s}`),
  "border-w-x": ["border-w-s", "border-w-e", "border-w-r", "border-w-l"],
  "border-w-y": ["border-w-t", "border-w-b"],
  "border-color": SIDES.map((s) => `border-color-${s}`),
  "border-color-x": ["border-color-s", "border-color-e", "border-color-r", "border-color-l"],
  "border-color-y": ["border-color-t", "border-color-b"],
};

/** The group of one utility (without variants), or undefined for a class the table does not know. */
function groupOf(utility: string): string | undefined {
  const name = utility.startsWith("-") ? utility.slice(1) : utility;
  const property = /^\[([a-z-]+):.+\]$/.exec(name);
  if (property) return `[${property[1]}]`;
  const group = EXACT[name];
  if (group) return group;
  // The longest prefix before a dash that names a family, and the value after it.
  for (let dash = name.lastIndexOf("-"); dash > 0; dash = name.lastIndexOf("-", dash - 1)) {
    const family = FAMILIES[name.slice(0, dash)];
    if (family && dash + 1 < name.length) return family(name.slice(dash + 1));
  }
  return undefined;
}

/** A class's variants, in a fixed order (their order does not change what they select), and its utility. */
function splitVariants(cls: string): [string, string] {
  const variants: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < cls.length; i++) {
    const c = cls[i];
    if (c === "[") depth++;
    else if (c === "]") depth--;
    else if (c === ":" && depth === 0) {
      variants.push(cls.slice(from, i));
      from = i + 1;
    }
  }
  return [variants.length ? variants.sort().join(":") + ":" : "", cls.slice(from)];
}

interface Known {
  /** The group, under the class's variants. */
  key: string;
  /** The groups it drops as well, under the same variants. */
  drops: readonly string[];
}

const knownClasses = new Map<string, Known | null>();

function known(cls: string): Known | null {
  let k = knownClasses.get(cls);
  if (k !== undefined) return k;
  const [variants, utility] = splitVariants(cls);
  const important = utility.startsWith("!") ? "!" : "";
  const group = groupOf(important ? utility.slice(1) : utility);
  const under = variants + important;
  k = group ? { key: under + group, drops: (OVERRIDES[group] ?? []).map((g) => under + g) } : null;
  knownClasses.set(cls, k);
  return k;
}

// A page joins the same few hundred texts again and again.
const joined = new Map<string, string>();
const JOINED_KEPT = 1000;
const BLANKS = /\s+/;

/** One class text from many; of two conflicting utility classes the later wins. */
export function joinClasses(...classes: ClassValue[]): string {
  const text = clsx(classes);
  const done = joined.get(text);
  if (done !== undefined) return done;
  const list = text.split(BLANKS);
  const taken = new Set<string>();
  const kept: string[] = [];
  for (let i = list.length - 1; i >= 0; i--) {
    const cls = list[i];
    if (!cls) continue;
    const k = known(cls);
    if (k) {
      if (taken.has(k.key)) continue;
      taken.add(k.key);
      for (const d of k.drops) taken.add(d);
    }
    kept.push(cls);
  }
  const out = kept.reverse().join(" ");
  if (joined.size >= JOINED_KEPT) joined.clear();
  joined.set(text, out);
  return out;
}
