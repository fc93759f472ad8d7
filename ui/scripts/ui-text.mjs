// The characters the page can show from its own sources: every string literal,
// template text and JSX text of the non-test modules under src/. The font
// subsets are cut to these (plus whole blocks), and the glyph test checks
// that every one of them has a glyph in an embedded face.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import ts from "typescript";

const isSource = (name) => /\.(ts|tsx)$/.test(name) && !/\.(test|bench)\.(ts|tsx)$/.test(name) && !name.endsWith(".d.ts");

function sourceFiles(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(path));
    else if (isSource(entry.name)) out.push(path);
  }
  return out.sort();
}

/** The shown texts of one module, with the file they come from. */
export function textsOf(path) {
  const source = ts.createSourceFile(path, readFileSync(path, "utf8"), ts.ScriptTarget.Latest, true,
    path.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const texts = [];
  const visit = (node) => {
    switch (node.kind) {
      case ts.SyntaxKind.ImportDeclaration:
      case ts.SyntaxKind.ExportDeclaration:
        return; // module names are never shown
      case ts.SyntaxKind.StringLiteral:
      case ts.SyntaxKind.NoSubstitutionTemplateLiteral:
      case ts.SyntaxKind.TemplateHead:
      case ts.SyntaxKind.TemplateMiddle:
      case ts.SyntaxKind.TemplateTail:
      case ts.SyntaxKind.JsxText:
        texts.push(node.text);
        break;
      default:
        break;
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return texts;
}

/** Every character (as a code point) of the shown texts under `srcDir`, mapped to the first file using it. */
export function uiCharacters(srcDir) {
  const where = new Map();
  for (const file of sourceFiles(srcDir)) {
    for (const text of textsOf(file)) {
      for (const ch of text) {
        const cp = ch.codePointAt(0);
        // Line breaks and tabs of JSX text are layout, and a format character
        // (the byte-order mark of a CSV export) is never drawn.
        if (/[\p{Cc}\p{Cf}]/u.test(ch)) continue;
        if (!where.has(cp)) where.set(cp, file);
      }
    }
  }
  return where;
}
