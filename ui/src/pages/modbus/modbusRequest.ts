import {
  encodeValue,
  modbusFunction,
  parseNumberList,
  registersPerType,
  toProtocolAddress,
  type AddressBase,
  type ModbusDataType,
  type ModbusFunctionKind,
  type WordOrder,
} from "../../codecs/modbusValues";
import type { ModbusRequest, ModbusResponse } from "../../ipc/types";
import { showBits, showWords, type ShownSymbol } from "../../device/symbols";
import { formatMs } from "../../kit/text";

// What the request panel turns its fields into, and how it shows the answer.
// Kept apart from the panel so that the timer, the buttons and the tests all
// build exactly the same request from the same fields.

export interface ModbusFields {
  functionCode: number;
  addressText: string;
  dataType: ModbusDataType;
  countText: string;
  valuesText: string;
}

export interface ModbusContext {
  unitId: number;
  base: AddressBase | string;
  wordOrder: WordOrder | string;
}

export type Built<R> = { request: R; error?: undefined } | { error: string; request?: undefined };

/** A number as the operator writes one (sign, fraction, exponent, 0x/0o/0b); an empty text reads 0. */
export const readNumberText = (text: string): number => (text.trim() === "" ? 0 : Number(text.trim()));

/** The function the panel works with: a code outside the eight is taken as 3. */
export const kindOf = (code: number): ModbusFunctionKind => modbusFunction(code)?.kind ?? "readWords";
const effectiveCode = (code: number): number => (modbusFunction(code) ? code : 3);

/** The protocol address the fields stand for, or null when the text is not a usable address. */
export function protocolAddress(addressText: string, functionCode: number, base: AddressBase | string): number | null {
  const written = readNumberText(addressText);
  if (!Number.isFinite(written)) return null;
  const address = toProtocolAddress(written, effectiveCode(functionCode), base);
  return address < 0 ? null : address;
}

/** The count text as a count: 1 for 0, an empty text or anything that is not a number. */
export function readCount(countText: string): number {
  const n = Number(countText.trim());
  return Number.isNaN(n) || n === 0 ? 1 : Math.max(1, n);
}

/** Why function 6 refuses a type wider than one register. */
export const fc6TooWide = (dataType: ModbusDataType): string =>
  `FC 6은 레지스터 1개(16비트)만 씁니다. ${dataType}은(는) 레지스터 ${registersPerType(dataType)}개이므로 보내지 않았습니다: FC 16 (0x10 Write Multiple Registers)을 쓰세요`;

export function buildModbusRequest(f: ModbusFields, ctx: ModbusContext): Built<ModbusRequest> {
  const code = effectiveCode(f.functionCode);
  const address = protocolAddress(f.addressText, code, ctx.base);
  if (address === null) return { error: "주소가 올바르지 않습니다" };
  const head = { unitId: ctx.unitId, function: code, address };
  const kind = kindOf(code);
  if (kind === "readBits") return { request: { ...head, quantity: readCount(f.countText) } };
  if (kind === "readWords")
    return { request: { ...head, quantity: registersPerType(f.dataType) * readCount(f.countText) } };

  // Function 6 writes one register: a wider type's value would reach the
  // device as its first register alone, another number than the one typed.
  if (kind === "writeWord" && registersPerType(f.dataType) > 1) return { error: fc6TooWide(f.dataType) };
  const values = parseNumberList(f.valuesText);
  if (values === null || values.length === 0) return { error: "값을 입력하세요" };
  switch (kind) {
    case "writeBit":
      return { request: { ...head, coils: [values[0] !== 0] } };
    case "writeBits":
      return { request: { ...head, coils: values.map((v) => v !== 0) } };
    case "writeWord":
      return { request: { ...head, values: [encodeValue(values[0], f.dataType, ctx.wordOrder)[0]] } };
    default:
      return { request: { ...head, values: values.flatMap((v) => encodeValue(v, f.dataType, ctx.wordOrder)) } };
  }
}

/** The result line of an answer to the request the fields built. */
export function describeModbusAnswer(
  answer: ModbusResponse,
  f: Pick<ModbusFields, "functionCode" | "dataType">,
  wordOrder: WordOrder | string,
  symbol: ShownSymbol | null | undefined,
): string {
  const time = formatMs(answer.elapsedMs);
  const kind = kindOf(f.functionCode);
  if (kind === "readBits") return `${showBits(answer.bits).join(" ")}  ·  ${time}`;
  if (kind === "readWords") return `${showWords(answer.registers, f.dataType, wordOrder, symbol).join(", ")}  ·  ${time}`;
  return `쓰기 완료  ·  ${time}`;
}
