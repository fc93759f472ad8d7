// The window-shell operations the page uses: window control for the title bar,
// the window's background, and the opener for the maker's pages and the preset folder.
import { invoke } from "./bridge";

export const minimizeWindow = () => invoke<null>("window:minimize");
export const toggleMaximizeWindow = () => invoke<null>("window:toggle_maximize");
export const closeWindow = () => invoke<null>("window:close");
/**
 * The window's background behind the page ("#rrggbb") and the theme setting
 * it belongs to; the shell keeps both in one record for the next start.
 */
export const setBackgroundColor = (color: string, theme: string) =>
  invoke<null>("window:set_background_color", { color, theme });

/** The look the shell painted the window in at this start: its background and theme setting (null when none is kept). */
export interface WindowLook {
  background: string;
  theme: string | null;
}

/** The shell's record of the window's look, when the page runs in the window. */
export function windowLook(): WindowLook | null {
  if (typeof window === "undefined") return null;
  const look = (window as { __OSTRADA_WINDOW__?: unknown }).__OSTRADA_WINDOW__;
  return look && typeof look === "object" ? (look as WindowLook) : null;
}

/** The key presses the window has handed to this page so far. */
export const keysPassed = () => invoke<number>("window:keys_passed");

export const openUrl = (url: string) => invoke<null>("opener:open_url", { url });
export const openPath = (path: string) => invoke<null>("opener:open_path", { path });

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** The native open dialog for one file: its path, or null when the operator cancels. */
export const openFileDialog = (filters: FileFilter[], title?: string) =>
  invoke<string | string[] | null>("dialog:open", { filters, multiple: false, directory: false, ...(title ? { title } : {}) });

/** The native save dialog with a proposed file name: the chosen path, or null when cancelled. */
export const saveFileDialog = (defaultPath: string, filters: FileFilter[], title?: string) =>
  invoke<string | null>("dialog:save", { defaultPath, filters, ...(title ? { title } : {}) });
