"""A pymodbus client against our simulators: reads what the test preset,
writes what the test then looks for, and prints one JSON line of results.
Usage: sim_pymodbus_client.py tcp HOST PORT | rtu DEVICE"""
import json
import sys

from pymodbus.client import ModbusSerialClient, ModbusTcpClient


def main():
    if sys.argv[1] == "tcp":
        client = ModbusTcpClient(sys.argv[2], port=int(sys.argv[3]), timeout=3)
    else:
        client = ModbusSerialClient(port=sys.argv[2], baudrate=19200, timeout=2, strict=False)
    if not client.connect():
        print(json.dumps({"error": "connect"}), flush=True)
        return 1
    unit = 1
    out = {}
    out["input"] = client.read_input_registers(0, 3, slave=unit).registers
    out["discrete"] = client.read_discrete_inputs(0, 3, slave=unit).bits[:3]
    client.write_registers(30, [7, 8, 9], slave=unit)
    out["holding"] = client.read_holding_registers(30, 3, slave=unit).registers
    client.write_coils(40, [True, False, True], slave=unit)
    client.write_coil(42, True, slave=unit)
    client.write_register(33, 10, slave=unit)
    out["coils"] = client.read_coils(40, 3, slave=unit).bits[:3]
    out["exception"] = client.read_holding_registers(65535, 2, slave=unit).isError()
    client.close()
    print(json.dumps(out), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
