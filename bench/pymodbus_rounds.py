"""One pymodbus client reading 10 holding registers of unit 1, one request at
a time; prints the microseconds of each timed round as one JSON list.
Usage: pymodbus_rounds.py PORT WARM_UP ROUNDS"""
import json
import sys
import time

from pymodbus.client import ModbusTcpClient


def main():
    port, warm_up, rounds = (int(a) for a in sys.argv[1:4])
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=2)
    if not client.connect():
        print(json.dumps({"error": "connect"}), flush=True)
        return 1
    samples = []
    for i in range(warm_up + rounds):
        t0 = time.perf_counter_ns()
        r = client.read_holding_registers(0, 10, slave=1)
        us = (time.perf_counter_ns() - t0) / 1000
        if r.isError() or len(r.registers) != 10:
            print(json.dumps({"error": str(r)}), flush=True)
            return 1
        if i >= warm_up:
            samples.append(us)
    client.close()
    print(json.dumps(samples), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
