// Long enough for the web view to have taken the file over before the blob goes.
const RELEASE_DELAY_MS = 60_000;

/** Hands a generated text to the web view as a download of that name and type. */
export function downloadText(fileName: string, text: string, type = "application/octet-stream"): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), RELEASE_DELAY_MS);
}
