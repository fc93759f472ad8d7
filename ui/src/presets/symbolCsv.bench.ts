import { bench, describe } from "vitest";
import { newModbusSymbol } from "./model";
import { CSV_BOM, modbusSymbolsToCsv, parseModbusSymbolCsv } from "./symbolCsv";

// A spreadsheet-edited device map: quoted names now and then, a unit on most rows.
const csvOf = (rows: number) =>
  CSV_BOM +
  modbusSymbolsToCsv(
    Array.from({ length: rows }, (_, i) => ({
      ...newModbusSymbol(),
      name: i % 10 ? `TAG_${i}` : `"Pump ${i}", inlet`,
      address: 40001 + i,
      scale: i % 4 ? 1 : 0.1,
      unit: i % 3 ? "°C" : "",
      watch: i % 2 === 0,
    })),
  );

const small = csvOf(50);
const large = csvOf(5000);

describe("symbol CSV import, 50 vs 5,000 rows", () => {
  bench("50 rows", () => {
    parseModbusSymbolCsv(small);
  });
  bench("5,000 rows", () => {
    parseModbusSymbolCsv(large);
  });
});
