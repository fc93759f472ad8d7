/** The shown texts (string literals, template texts, JSX texts) of one module. */
export function textsOf(path: string): string[];
/** Every character (code point) shown by the non-test modules under `srcDir`, with the first file using it. */
export function uiCharacters(srcDir: string): Map<number, string>;
