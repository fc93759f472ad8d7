// LS PLC devices as the operator interface knows them. The back end checks
// neither device syntax nor area letters, so this validation is the only
// check on the master side before the peer answers.

export type CpuType = "XGK" | "XGI" | "XGB" | "XGR" | "XEC";

export const CpuTypes: readonly CpuType[] = ["XGK", "XGI", "XGB", "XGR", "XEC"];

export function isCpuType(value: unknown): value is CpuType {
  return typeof value === "string" && (CpuTypes as readonly string[]).includes(value);
}

export interface LsArea {
  letter: string;
  label: string;
}

const AREA_LABELS: Record<string, string> = {
  P: "P (입출력)",
  M: "M (내부)",
  K: "K (유지)",
  F: "F (특수)",
  T: "T (타이머)",
  C: "C (카운터)",
  L: "L (링크)",
  N: "N (통신)",
  D: "D (데이터)",
  U: "U (아날로그)",
  R: "R (파일)",
  S: "S (스텝)",
  Z: "Z (인덱스)",
  I: "I (입력)",
  Q: "Q (출력)",
  W: "W (데이터)",
};

const areas = (letters: string): LsArea[] => [...letters].map((letter) => ({ letter, label: AREA_LABELS[letter] }));

export const LsAreas: Readonly<Record<CpuType, readonly LsArea[]>> = {
  XGK: areas("PMKFTCLNDSZR"),
  XGI: areas("IQMKFLNRW"),
  XGB: areas("PMKFTCLNDUR"),
  XGR: areas("PMKFTCLDR"),
  XEC: areas("IQMWRFKLNU"),
};

export type LsSizeType = "bit" | "byte" | "word" | "dword" | "lword";

export interface LsSizeTypeInfo {
  value: LsSizeType;
  letter: "X" | "B" | "W" | "D" | "L";
  label: string;
  bytes: 1 | 2 | 4 | 8;
}

export const LsSizeTypes: readonly LsSizeTypeInfo[] = [
  { value: "bit", letter: "X", label: "Bit (X)", bytes: 1 },
  { value: "byte", letter: "B", label: "Byte (B)", bytes: 1 },
  { value: "word", letter: "W", label: "Word (W)", bytes: 2 },
  { value: "dword", letter: "D", label: "DWord (D)", bytes: 4 },
  { value: "lword", letter: "L", label: "LWord (L)", bytes: 8 },
];

export function isLsSizeType(value: unknown): value is LsSizeType {
  return LsSizeTypes.some((s) => s.value === value);
}

const DEVICE_PATTERN = /^%([A-Z])([XBWDL])(\d+(?:\.\d+){0,2})$/;
const MAX_DEVICE_LENGTH = 16;

export interface LsDeviceParts {
  area: string;
  size: "X" | "B" | "W" | "D" | "L";
}

export function parseLsDevice(text: string): LsDeviceParts | null {
  const m = DEVICE_PATTERN.exec(text.trim().toUpperCase());
  return m ? { area: m[1], size: m[2] as LsDeviceParts["size"] } : null;
}

/** null when valid on that CPU; otherwise the first failing check's text. */
export function validateLsDevice(text: string, cpuType: CpuType | string): string | null {
  const parts = parseLsDevice(text);
  if (!parts) return "형식이 올바르지 않습니다 (예: %MW100)";
  // A CPU type outside the five has no areas, so every device is refused
  // with its name rather than the check crashing on a missing table.
  const known = isCpuType(cpuType) ? LsAreas[cpuType] : [];
  if (!known.some((a) => a.letter === parts.area)) return `${cpuType}에 없는 영역입니다: ${parts.area}`;
  if (text.trim().length > MAX_DEVICE_LENGTH) return "디바이스 이름은 최대 16자입니다";
  return null;
}

export function lsSizeTypeOf(letter: string): LsSizeType {
  return LsSizeTypes.find((s) => s.letter === letter)?.value ?? "word";
}

export function lsSizeBytes(size: LsSizeType | string): 1 | 2 | 4 | 8 {
  return LsSizeTypes.find((s) => s.value === size)?.bytes ?? 2;
}

/**
 * A value as the fixed-width hex a Cnet write carries. Wraps modulo the width
 * (two's complement for negatives); a bit value is not clamped to 0/1.
 * Throws a RangeError for a value that is not a finite number.
 */
export function encodeLsValue(value: number | string, size: LsSizeType | string): string {
  const n = typeof value === "number" ? value : Number(value.trim() === "" ? NaN : value);
  if (!Number.isFinite(n)) throw new RangeError(`숫자가 아닙니다: ${String(value)}`);
  const w = lsSizeBytes(size);
  const wrapped = BigInt.asUintN(8 * w, BigInt(Math.trunc(n)));
  return wrapped.toString(16).toUpperCase().padStart(2 * w, "0");
}

function checkLsHex(text: string): void {
  if (!/^[0-9A-Fa-f]*$/.test(text)) throw new RangeError(`16진수가 아닙니다: ${text}`);
}

/** The whole text as one unsigned number; throws a RangeError when it is not hex. */
export function decodeLsHex(text: string): number {
  checkLsHex(text);
  return text === "" ? 0 : parseInt(text, 16);
}

// Thirteen hex digits are 52 bits, which a double holds exactly.
const EXACT_HEX_DIGITS = 13;

/**
 * The decimal text of a hex value, exact at any length: a block of several
 * words or an LWord is past what a double holds. Throws a RangeError when the
 * text is not hex.
 */
export function lsHexDecimal(text: string): string {
  checkLsHex(text);
  if (text.length <= EXACT_HEX_DIGITS) return String(text === "" ? 0 : parseInt(text, 16));
  return BigInt(`0x${text}`).toString();
}

export const NakTexts: Readonly<Record<string, string>> = {
  "0003": "블록 수 초과 (최대 16)",
  "0004": "변수 길이 초과 (최대 16자)",
  "0007": "데이터 타입 오류",
  "0011": "데이터 오류 — 프레임 형식을 확인하세요",
  "0090": "모니터 실행 오류 — 등록되지 않은 번호",
  "0190": "모니터 등록 번호 범위 초과",
  "0290": "모니터 등록 형식 오류",
  "1132": "디바이스 타입 오류",
  "1232": "데이터 크기 오류 (연속 읽기/쓰기 60워드 초과)",
  "1234": "여분 프레임 존재",
  "1332": "블록 간 데이터 타입 불일치",
  "1432": "변수명에 허용되지 않는 문자 포함",
  "7132": "요청 영역 범위 초과",
};

export function nakText(code: string): string {
  return Object.prototype.hasOwnProperty.call(NakTexts, code) ? NakTexts[code] : `알 수 없는 오류 (코드 ${code})`;
}
