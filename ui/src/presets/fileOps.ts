// Every import and export of the operator interface goes through these: the
// native dialogs, the back end's text-file commands, and the web view's own
// download when the dialog or the write lets the operator down.
import { openFileDialog, readTextFile, saveFileDialog, writeTextFile, type FileFilter } from "../ipc";
import { downloadText } from "../log/download";

export { downloadText };
export type { FileFilter };

export interface OpenedTextFile {
  path: string;
  content: string;
}

/** null when the operator cancels; rejects with the dialog's or the read's error. */
export async function openTextFile(filters: FileFilter[]): Promise<OpenedTextFile | null> {
  const chosen = await openFileDialog(filters);
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (typeof path !== "string" || path === "") return null;
  return { path, content: await readTextFile(path) };
}

export type SaveOutcome = { kind: "saved"; path: string } | { kind: "cancelled" } | { kind: "downloaded" };

/** Never rejects: a failing dialog or write hands the text to a download instead. */
export async function saveTextFile(defaultName: string, content: string, filters: FileFilter[]): Promise<SaveOutcome> {
  try {
    const path = await saveFileDialog(defaultName, filters);
    if (typeof path !== "string" || path === "") return { kind: "cancelled" };
    await writeTextFile(path, content);
    return { kind: "saved", path };
  } catch {
    const csv = filters[0]?.extensions.includes("csv") ?? false;
    downloadText(defaultName, content, csv ? "text/csv;charset=utf-8" : "application/json;charset=utf-8");
    return { kind: "downloaded" };
  }
}
