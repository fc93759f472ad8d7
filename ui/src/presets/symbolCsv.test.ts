import { describe, expect, it } from "vitest";
import { boundPresetNames, MAX_NAME_CHARS, newModbusSymbol, type CnetSymbol, type ModbusSymbol } from "./model";
import {
  CNET_CSV_COLUMNS,
  MODBUS_CSV_COLUMNS,
  cnetSymbolsToCsv,
  csvTruthy,
  importReadFailure,
  symbolCsvProblem,
  duplicateNames,
  modbusSymbolsToCsv,
  parseCnetSymbolCsv,
  parseCsv,
  parseModbusSymbolCsv,
} from "./symbolCsv";

describe("parseCsv", () => {
  it.each([
    ["\uFEFFa,b\r\nc,d\r\n", [["a", "b"], ["c", "d"]]],
    ['"a,b","x""y"\n', [["a,b", 'x"y']]],
    ['"multi\nline",z', [["multi\nline", "z"]]],
    ['ab"c,d"e,f', [["abc,de", "f"]]], // a quote opens a quoted section mid-field
    ["a,b\n\n , \n\r\nc", [["a", "b"], ["c"]]], // blank rows dropped, last row closed
    ['"in\r\nside"', [["in\r\nside"]]], // inside quotes everything stays
    ["a,\n", [["a", ""]]],
    ["", []],
  ])("%j", (text, rows) => {
    expect(parseCsv(text)).toEqual(rows);
  });
});

describe("csvTruthy and duplicateNames", () => {
  it("reads the five truthy words in any case and nothing else", () => {
    expect(["TRUE", "Yes", "1", "on", "y", " true "].map(csvTruthy)).toEqual([true, true, true, true, true, true]);
    expect(["", "false", "0", "no", "t", "2"].map(csvTruthy)).toEqual([false, false, false, false, false, false]);
  });

  it("counts distinct duplicated names, trimmed, ignoring empty ones", () => {
    expect([...duplicateNames(["A", " A", "B", "", " ", "", "NEW_SYMBOL", "NEW_SYMBOL", "NEW_SYMBOL"])].sort()).toEqual(["A", "NEW_SYMBOL"]);
  });
});

const modbus = (over: Partial<ModbusSymbol>): ModbusSymbol => ({ ...newModbusSymbol(), ...over });

describe("Modbus symbol CSV", () => {
  it("exports the header, one CR LF line per symbol, scale in its shortest form", () => {
    const text = modbusSymbolsToCsv([
      modbus({ name: "TEMP", address: 40001, scale: 0.1, unit: "°C", watch: true }),
      modbus({ name: "tiny", address: 1, functionCode: 1, dataType: "bool", count: 8, scale: 1e-7 }),
    ]);
    expect(text).toBe(
      "name,address,functionCode,dataType,count,scale,unit,watch\r\n" +
        "TEMP,40001,3,uint16,1,0.1,°C,true\r\n" +
        "tiny,1,1,bool,8,1e-7,,false\r\n",
    );
  });

  it("round-trips a name holding a comma, a line feed and a double quote, and a lone CR is dropped", () => {
    const symbols = [modbus({ name: 'a,b\n"c"', unit: 'm/s, "x"' }), modbus({ name: "plain", scale: 0.30000000000000004 })];
    expect(parseModbusSymbolCsv("\uFEFF" + modbusSymbolsToCsv(symbols))).toEqual(symbols);
    expect(parseModbusSymbolCsv(modbusSymbolsToCsv([modbus({ name: "a\rb" })]))[0].name).toBe("ab");
  });

  it("reads cells with their defaults", () => {
    const rows = parseModbusSymbolCsv(
      [
        "NAME,functioncode,DataType,count,address,scale,watch",
        "A,7,UINT32,0,12abc,2.5x,TRUE",
        " B ,,int32,,,,",
        "C,16.9,float64,-3,-5,-0.25,no",
        ",3,uint16,1,1,1,true", // empty name dropped
      ].join("\n"),
    );
    expect(rows).toEqual([
      { name: "A", address: 12, functionCode: 3, dataType: "uint16", count: 1, scale: 2.5, unit: "", watch: true },
      { name: "B", address: 0, functionCode: 3, dataType: "int32", count: 1, scale: 1, unit: "", watch: false },
      { name: "C", address: -5, functionCode: 16, dataType: "float64", count: 1, scale: -0.25, unit: "", watch: false },
    ]);
  });

  it("reads a sheet without a header in the export's column order, and a header alone as no symbols", () => {
    expect(parseModbusSymbolCsv("P,100,4,float32,2,10,bar,1")).toEqual([
      { name: "P", address: 100, functionCode: 4, dataType: "float32", count: 2, scale: 10, unit: "bar", watch: true },
    ]);
    expect(parseModbusSymbolCsv("name,address\r\n")).toEqual([]);
  });
});

describe("Cnet symbol CSV", () => {
  it("reads the header WATCH,Name,dataType,device by name", () => {
    expect(parseCnetSymbolCsv("WATCH,Name,dataType,device\r\non,Level,dword,%mw5\r\n,Empty,Word,\r\n")).toEqual([
      { name: "Level", device: "%MW5", dataType: "dword", watch: true },
      { name: "Empty", device: "%MW0", dataType: "word", watch: false },
    ]);
  });

  it("round-trips and exports in its column order", () => {
    const symbols: CnetSymbol[] = [
      { name: 'q"1,2\n', device: "%MX10.3", dataType: "bit", watch: true },
      { name: "L", device: "%DL0", dataType: "lword", watch: false },
    ];
    const text = cnetSymbolsToCsv(symbols);
    expect(text.startsWith("name,device,dataType,watch\r\n")).toBe(true);
    expect(text.endsWith("%DL0,lword,false\r\n")).toBe(true);
    expect(parseCnetSymbolCsv(text)).toEqual([{ ...symbols[0], name: 'q"1,2' }, symbols[1]]); // trimmed on import
  });

  it("reads 5,000 rows", () => {
    const big = Array.from({ length: 5000 }, (_, i) => ({ name: `S${i}`, device: `%MW${i}`, dataType: "word" as const, watch: i % 2 === 0 }));
    expect(parseCnetSymbolCsv(cnetSymbolsToCsv(big))).toEqual(big);
  });
});

describe("name bound", () => {
  it("cuts names to whole characters at the bound on import, in both layouts, and leaves shorter ones", () => {
    const long = "가".repeat(MAX_NAME_CHARS - 1) + "😀😀";
    const modbus = parseModbusSymbolCsv(`name,address\n${long},1\nshort,2\n`);
    expect(modbus.map((s) => Array.from(s.name).length)).toEqual([MAX_NAME_CHARS, 5]);
    expect(modbus[0].name.endsWith("😀")).toBe(true);
    const cnet = parseCnetSymbolCsv(`${"N".repeat(10000)},%MW1,word,1\n`);
    expect(cnet[0].name).toBe("N".repeat(MAX_NAME_CHARS));
  });

  it("an imported preset's own name and its symbols' names are cut; other fields stay", () => {
    const p = boundPresetNames({
      presetName: "P".repeat(10000),
      protocol: "ls_cnet",
      connection: {},
      symbols: [{ name: "S".repeat(200), device: "%MW1", extra: 1 }, 7, { device: "%MW2" }],
    });
    expect(p.presetName).toBe("P".repeat(MAX_NAME_CHARS));
    expect(p.symbols).toEqual([{ name: "S".repeat(MAX_NAME_CHARS), device: "%MW1", extra: 1 }, 7, { device: "%MW2" }]);
  });
});

describe("what is not a symbol CSV", () => {
  const modbus = (text: string) => symbolCsvProblem(text, MODBUS_CSV_COLUMNS);
  const cnet = (text: string) => symbolCsvProblem(text, CNET_CSV_COLUMNS);

  it.each<[string, string, RegExp | null]>([
    ["the export's own file", modbusSymbolsToCsv([]) + "T,1,3,uint16,1,1,,true\r\n", null],
    ["a header with columns left out and in other case", "NAME,Address\nT,1\n", null],
    ["a sheet without a header in the export's order", "P,100,4,float32,2,10,bar,1", null],
    ["semicolons as separators", "name;address;functionCode;dataType\nT;1;3;uint16\n", /세미콜론\(;\)/],
    ["tabs as separators", "name\taddress\nT\t1\n", /탭/],
    ["another program's header", "이름,주소,기능\nT,1,3\n", /머리글\(name,address.*\)도 심볼도 아닙니다/],
    ["a header with a column the layout lacks", "name,device,dataType,watch\nT,%MW0,word,1\n", /모르는 열 device/],
    ["a sheet of one column", "T\nU\n", /열 1개/],
    ["more columns than the layout has", "a,1,3,uint16,1,1,,true,extra\n", /열 9개/],
    ["an empty file", "\uFEFF\r\n", /빈 파일/],
  ])("%s", (_, text, want) => {
    const problem = modbus(text);
    if (want === null) expect(problem).toBeNull();
    else {
      expect(problem ?? "").toMatch(want);
      expect(problem ?? "").toContain("심볼 목록은 바뀌지 않았습니다.");
    }
  });

  it("takes the layout's own columns for Cnet, and refuses the Modbus ones there", () => {
    expect(cnet("name,device,dataType,watch\r\nL,%MW5,word,on\r\n")).toBeNull();
    expect(cnet("L,%MW5,word,on\r\n")).toBeNull();
    expect(cnet("L,40001,word,on\r\n")).toMatch(/심볼도 아닙니다/);
    expect(cnet("name,address,functionCode\nT,1,3\n")).toMatch(/모르는 열 address, functionCode/);
  });

  it("says in Korean what to do with a file that is not UTF-8, and keeps other reasons as they are", () => {
    const text = importReadFailure("읽기 실패: the file is not valid UTF-8 text");
    expect(text).toMatch(/^가져오기 실패: UTF-8 텍스트 파일이 아닙니다\. /);
    expect(text).toContain('"CSV UTF-8 (쉼표로 분리)"');
    expect(importReadFailure("읽기 실패: Permission denied")).toBe("가져오기 실패: 읽기 실패: Permission denied");
  });
});
