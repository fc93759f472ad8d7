/** Where and why a text is not JSON: a message in the operator's words and a 1-based line and column. */
export interface JsonProblem {
  message: string;
  line: number;
  column: number;
}

/**
 * The first place where `text` stops being JSON, or null when it is JSON.
 * The web view's own reader says what it did not expect but not where, and a
 * hand-edited preset is mended by its line and column. Comments and a comma
 * before a closing bracket, the usual slips of hand editing, are named as such.
 */
export function jsonProblem(text: string): JsonProblem | null {
  let i = 0;
  const n = text.length;
  const at = (message: string, pos = i): JsonProblem => {
    let line = 1;
    let lineStart = 0;
    for (let k = 0; k < pos && k < n; k++)
      if (text.charCodeAt(k) === 10) {
        line++;
        lineStart = k + 1;
      }
    return { message, line, column: pos - lineStart + 1 };
  };
  class Stop {
    constructor(readonly problem: JsonProblem) {}
  }
  const stop = (message: string, pos = i): never => {
    throw new Stop(at(message, pos));
  };
  const space = () => {
    while (i < n) {
      const c = text[i];
      if (c === " " || c === "\t" || c === "\n" || c === "\r") i++;
      else if (c === "/" && (text[i + 1] === "/" || text[i + 1] === "*")) stop("주석은 JSON에 쓸 수 없습니다");
      else break;
    }
  };
  const unexpected = (): never => (i >= n ? stop("텍스트가 중간에 끝났습니다") : stop(`예상하지 못한 문자 '${text[i]}'`));
  const string = () => {
    i++; // the opening quote
    while (i < n) {
      const c = text.charCodeAt(i);
      if (c === 0x22) {
        i++;
        return;
      }
      if (c < 0x20) stop("문자열 안에 제어 문자가 있습니다");
      if (c === 0x5c) {
        const e = text[i + 1];
        if (e === "u") {
          if (!/^[0-9a-fA-F]{4}$/.test(text.slice(i + 2, i + 6))) stop("잘못된 \\u 이스케이프");
          i += 6;
        } else if (e !== undefined && '"\\/bfnrt'.includes(e)) i += 2;
        else stop("잘못된 이스케이프");
      } else i++;
    }
    stop("닫히지 않은 문자열", n);
  };
  const number = () => {
    const m = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/.exec(text.slice(i, i + 400));
    if (!m || m[0] === "" || m[0] === "-") unexpected();
    i += m![0].length;
  };
  const literal = (word: string) => {
    if (text.startsWith(word, i)) i += word.length;
    else unexpected();
  };
  // An explicit stack of open brackets: a file nested thousands deep is still located.
  const value = () => {
    const open: string[] = [];
    for (;;) {
      space();
      const c = text[i];
      if (c === "{" || c === "[") {
        i++;
        space();
        if (text[i] === (c === "{" ? "}" : "]")) {
          i++;
        } else {
          open.push(c);
          if (c === "{") {
            if (text[i] !== '"') unexpected();
            string();
            space();
            if (text[i] !== ":") unexpected();
            i++;
          }
          continue;
        }
      } else if (c === '"') string();
      else if (c === "-" || (c >= "0" && c <= "9")) number();
      else if (c === "t") literal("true");
      else if (c === "f") literal("false");
      else if (c === "n") literal("null");
      else unexpected();
      // After a value: a comma goes on, a closing bracket ends the container.
      for (;;) {
        if (open.length === 0) return;
        space();
        const top = open[open.length - 1];
        const close = top === "{" ? "}" : "]";
        if (text[i] === close) {
          i++;
          open.pop();
          continue;
        }
        if (text[i] !== ",") unexpected();
        const comma = i;
        i++;
        space();
        if (text[i] === close) stop("닫는 괄호 앞에 쉼표가 있습니다", comma);
        if (top === "{") {
          if (text[i] !== '"') unexpected();
          string();
          space();
          if (text[i] !== ":") unexpected();
          i++;
        }
        break;
      }
    }
  };
  try {
    // The web view's reader refuses the mark, so it is named rather than skipped.
    if (text.charCodeAt(0) === 0xfeff) stop("파일 앞에 바이트 순서 표시(BOM)가 있습니다");
    value();
    space();
    if (i < n) stop("값 뒤에 다른 내용이 있습니다");
    return null;
  } catch (e) {
    if (e instanceof Stop) return e.problem;
    throw e;
  }
}
