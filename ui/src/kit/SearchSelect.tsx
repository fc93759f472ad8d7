import { Check, ChevronDown, Search } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import type { SelectOption } from "./Select";
import { joinClasses } from "./text";

/** One option's line (h-8), so that positions are computed, never measured. */
export const SEARCH_ROW_HEIGHT = 32;
const SHOWN_ROWS = 10;
const OVERSCAN_ROWS = 6;

export interface SearchSelectProps {
  id?: string;
  value: string;
  onChange: (value: string) => void;
  /** Options written out; or, for a long list, `lead` and the bare `items` (value and label alike). */
  options?: readonly SelectOption[];
  lead?: SelectOption;
  items?: readonly string[];
  placeholder?: string;
  disabled?: boolean;
  "aria-label"?: string;
  /** The search field's placeholder. */
  searchLabel?: string;
}

interface Place {
  left: number;
  top: number;
  width: number;
  /** Opens above the trigger when there is more room there. */
  above: boolean;
  room: number;
}

/**
 * A select for long lists (a preset's symbols run to tens of thousands): the
 * list draws only the options in view, and typing narrows it to the options
 * whose label holds the typed text. Typing on the closed trigger opens it
 * with that text. The labels are the operator's own text, so each is isolated
 * from the texts around it and cut with an ellipsis, whole on hover.
 */
export function SearchSelect({
  id,
  value,
  onChange,
  options,
  lead,
  items,
  placeholder,
  disabled,
  "aria-label": ariaLabel,
  searchLabel = "검색",
}: SearchSelectProps) {
  const list = useMemo(() => optionList(options, lead, items), [options, lead, items]);
  const trigger = useRef<HTMLButtonElement>(null);
  const [place, setPlace] = useState<Place | null>(null);
  const [query, setQuery] = useState("");
  const chosenIndex = useMemo(() => list.indexOf(value), [list, value]);

  const openWith = (text: string) => {
    const el = trigger.current;
    if (!el || disabled) return;
    const r = el.getBoundingClientRect();
    const below = window.innerHeight - r.bottom;
    const above = r.top > below + 80;
    setQuery(text);
    setPlace({
      left: r.left,
      top: above ? r.top - 6 : r.bottom + 6,
      width: Math.max(r.width, 224),
      above,
      room: Math.max(120, (above ? r.top : below) - 16),
    });
  };
  // The trigger takes the focus back once the list is gone.
  const refocus = useRef(false);
  const close = (back: boolean) => {
    refocus.current = back;
    setPlace(null);
  };
  useEffect(() => {
    if (place === null && refocus.current) {
      refocus.current = false;
      const t = setTimeout(() => trigger.current?.focus({ preventScroll: true }), 0);
      return () => clearTimeout(t);
    }
  }, [place]);

  const onTriggerKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key === "Enter" || e.key === " " || e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      openWith("");
    } else if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      openWith(e.key);
    }
  };

  const label = chosenIndex < 0 ? undefined : list.labelAt(chosenIndex);
  return (
    <>
      <button
        ref={trigger}
        id={id}
        type="button"
        role="combobox"
        aria-label={ariaLabel}
        aria-expanded={place !== null}
        aria-haspopup="listbox"
        disabled={disabled}
        data-placeholder={label === undefined ? "" : undefined}
        title={label}
        onClick={() => (place ? close(false) : openWith(""))}
        onKeyDown={onTriggerKey}
        className={joinClasses(
          "inline-flex h-9 w-full min-w-0 items-center justify-between gap-2 rounded-md border border-border-default bg-surface-2 px-3 text-[13px] text-fg outline-none transition",
          "focus:border-primary focus:ring-2 focus:ring-ring disabled:cursor-not-allowed disabled:opacity-50 data-[placeholder]:text-fg-faint",
        )}
      >
        <span className="user-text min-w-0 truncate">{label ?? placeholder}</span>
        <ChevronDown size={14} className="shrink-0 text-fg-faint" />
      </button>
      {place &&
        createPortal(
          <SearchList
            place={place}
            list={list}
            value={value}
            query={query}
            setQuery={setQuery}
            searchLabel={searchLabel}
            trigger={trigger}
            onPick={(v) => {
              close(true);
              if (v !== value) onChange(v);
            }}
            onClose={close}
          />,
          document.body,
        )}
    </>
  );
}

interface SearchListProps {
  place: Place;
  list: OptionList;
  value: string;
  query: string;
  setQuery: (q: string) => void;
  searchLabel: string;
  trigger: React.RefObject<HTMLButtonElement | null>;
  onPick: (value: string) => void;
  onClose: (refocus: boolean) => void;
}

/**
 * A select's options by position: written-out options, or a leading option
 * and a list of bare texts, which a list of tens of thousands keeps as it is
 * instead of as as many option objects the page would hold.
 */
export interface OptionList {
  count: number;
  labelAt(i: number): string;
  valueAt(i: number): string;
  disabledAt(i: number): boolean;
  indexOf(value: string): number;
}

function optionList(options: readonly SelectOption[] | undefined, lead: SelectOption | undefined, items: readonly string[] | undefined): OptionList {
  if (options)
    return {
      count: options.length,
      labelAt: (i) => options[i].label,
      valueAt: (i) => options[i].value,
      disabledAt: (i) => options[i].disabled === true,
      indexOf: (v) => options.findIndex((o) => o.value === v),
    };
  const texts = items ?? [];
  const head = lead ? 1 : 0;
  return {
    count: head + texts.length,
    labelAt: (i) => (i < head ? lead!.label : texts[i - head]),
    valueAt: (i) => (i < head ? lead!.value : texts[i - head]),
    disabledAt: (i) => i < head && lead!.disabled === true,
    indexOf: (v) => {
      if (lead && lead.value === v) return 0;
      const i = texts.indexOf(v);
      return i < 0 ? -1 : i + head;
    },
  };
}

/**
 * The positions of the options whose label holds `query`, in list order,
 * compared without case; null for an empty query (every option). The labels
 * are lowered as they are compared, so nothing of this stays once the search
 * is done.
 */
export function matchOptions(list: OptionList, query: string): readonly number[] | null {
  const q = query.trim().toLowerCase();
  if (q === "") return null;
  const out: number[] = [];
  for (let i = 0; i < list.count; i++) if (!list.disabledAt(i) && list.labelAt(i).toLowerCase().includes(q)) out.push(i);
  return out;
}

function SearchList({ place, list, value, query, setQuery, searchLabel, trigger, onPick, onClose }: SearchListProps) {
  const box = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const matches = useMemo(() => matchOptions(list, query), [list, query]);
  const count = matches === null ? list.count : matches.length;
  const at = (i: number) => (matches === null ? i : matches[i]);

  const chosenIndex = useMemo(() => {
    if (matches !== null) return 0;
    const i = list.indexOf(value);
    return i < 0 ? 0 : i;
  }, [matches, list, value]);
  const [active, setActive] = useState(chosenIndex);
  const [top, setTop] = useState(() => Math.max(0, (chosenIndex - 2) * SEARCH_ROW_HEIGHT));
  useEffect(() => setActive(chosenIndex), [chosenIndex]);

  const viewport = Math.min(SHOWN_ROWS * SEARCH_ROW_HEIGHT, Math.max(SEARCH_ROW_HEIGHT, place.room - 44));
  const listHeight = Math.min(viewport, Math.max(1, count) * SEARCH_ROW_HEIGHT);

  // The chosen option in view on opening; the active one in view while keys move it.
  useLayoutEffect(() => {
    input.current?.focus();
    if (scroller.current) scroller.current.scrollTop = top;
  }, []);
  const reveal = (i: number) => {
    const el = scroller.current;
    if (!el) return;
    const y = i * SEARCH_ROW_HEIGHT;
    let next = el.scrollTop;
    if (y < next) next = y;
    else if (y + SEARCH_ROW_HEIGHT > next + listHeight) next = y + SEARCH_ROW_HEIGHT - listHeight;
    if (next !== el.scrollTop) {
      el.scrollTop = next;
      setTop(next);
    }
  };

  // A press anywhere else closes the list, as a click outside a menu does.
  useEffect(() => {
    const away = (e: PointerEvent) => {
      const t = e.target as Node;
      if (box.current?.contains(t) || trigger.current?.contains(t)) return;
      onClose(false);
    };
    document.addEventListener("pointerdown", away, true);
    return () => document.removeEventListener("pointerdown", away, true);
  }, [onClose, trigger]);

  const move = (to: number) => {
    if (count === 0) return;
    const i = Math.max(0, Math.min(count - 1, to));
    setActive(i);
    reveal(i);
  };
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const page = Math.max(1, Math.floor(listHeight / SEARCH_ROW_HEIGHT) - 1);
    const keyed = (e.target as HTMLElement).closest?.("[role=option]");
    switch (e.key) {
      case "ArrowDown":
        e.preventDefault();
        return move(active + 1);
      case "ArrowUp":
        e.preventDefault();
        return move(active - 1);
      case "PageDown":
        e.preventDefault();
        return move(active + page);
      case "PageUp":
        e.preventDefault();
        return move(active - page);
      case "Enter": {
        e.preventDefault();
        const v = keyed?.getAttribute("data-value") ?? (count > 0 && active < count ? list.valueAt(at(active)) : undefined);
        if (v !== undefined && v !== null) onPick(v);
        return;
      }
      case "Escape":
        e.preventDefault();
        e.stopPropagation();
        return onClose(true);
      case "Tab":
        return onClose(false);
    }
  };

  const first = Math.max(0, Math.floor(top / SEARCH_ROW_HEIGHT) - OVERSCAN_ROWS);
  const end = Math.min(count, Math.ceil((top + listHeight) / SEARCH_ROW_HEIGHT) + OVERSCAN_ROWS);
  const rows = [];
  for (let i = first; i < end; i++) {
    const k = at(i);
    const o = { value: list.valueAt(k), label: list.labelAt(k), disabled: list.disabledAt(k) };
    const selected = o.value === value;
    rows.push(
      <div
        key={o.value}
        role="option"
        id={`search-option-${i}`}
        aria-selected={selected}
        aria-disabled={o.disabled || undefined}
        data-value={o.value}
        data-highlighted={i === active ? "" : undefined}
        title={o.label}
        style={{ top: i * SEARCH_ROW_HEIGHT }}
        onPointerMove={() => i !== active && setActive(i)}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => !o.disabled && onPick(o.value)}
        className={joinClasses(
          "absolute inset-x-0 flex h-8 cursor-pointer items-center rounded-md pr-8 pl-2.5 text-[13px] text-fg select-none",
          "data-[highlighted]:bg-surface-2 aria-selected:text-primary aria-disabled:pointer-events-none aria-disabled:opacity-40",
        )}
      >
        <span className="user-text min-w-0 truncate">{o.label}</span>
        {selected && <Check size={14} className="absolute right-2" />}
      </div>,
    );
  }

  return (
    <div
      ref={box}
      role="presentation"
      onKeyDown={onKey}
      data-testid="search-select-list"
      className="animate-pop-in fixed z-50 flex flex-col overflow-hidden rounded-lg border border-border-default bg-surface-1 shadow-pop"
      style={{
        left: place.left,
        width: Math.min(place.width, window.innerWidth - place.left - 8),
        ...(place.above ? { bottom: window.innerHeight - place.top } : { top: place.top }),
      }}
    >
      <div className="flex shrink-0 items-center gap-2 border-b border-border-default px-2.5">
        <Search size={13} className="shrink-0 text-fg-faint" />
        <input
          ref={input}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            if (scroller.current) scroller.current.scrollTop = 0;
            setTop(0);
          }}
          placeholder={searchLabel}
          aria-label={searchLabel}
          aria-controls={undefined}
          aria-activedescendant={count > 0 ? `search-option-${active}` : undefined}
          spellCheck={false}
          autoComplete="off"
          className="h-9 min-w-0 flex-1 bg-transparent text-[13px] text-fg outline-none placeholder:text-fg-faint"
          data-testid="search-select-query"
        />
        <span className="shrink-0 font-mono text-[11px] text-fg-faint" data-testid="search-select-count">
          {count}
        </span>
      </div>
      <div
        ref={scroller}
        role="listbox"
        className="relative overflow-y-auto p-1 [contain:strict]"
        style={{ height: listHeight + 8 }}
        onScroll={(e) => setTop(e.currentTarget.scrollTop)}
      >
        {count === 0 ? (
          <div className="px-2.5 py-2 text-[12px] text-fg-faint">일치하는 항목이 없습니다</div>
        ) : (
          <div className="relative" style={{ height: count * SEARCH_ROW_HEIGHT }}>
            {rows}
          </div>
        )}
      </div>
    </div>
  );
}
