// The scenario that "예제 불러오기" puts into the editor.
export const EXAMPLE_SCENARIO = `name: 온도 설정값 검증
protocol: modbus_rtu
description: 설정값을 쓰고 되읽어 확인한 뒤 상태를 반복 모니터링합니다
preset: Bench-Rig A1
steps:
  - action: log
    message: 시나리오 시작

  - action: write
    symbol: TEMP_SETPOINT
    value: 250

  - action: wait
    ms: 200

  - action: read
    symbol: TEMP_SETPOINT
    expect: 250
    storeAs: sp
    onFail: continue

  - action: loop
    count: 3
    steps:
      - action: read
        symbol: DI_STATUS
        storeAs: di
      - action: log
        message: "디지털 입력 상태 = \${di}"
      - action: wait
        ms: 300

  - action: log
    message: "완료 (설정값 \${sp})"
`;
