"""A pymodbus TCP server on 127.0.0.1 with values laid out for the window's
request panel and Watch: scaled, 32-bit and float values in both word orders.
Usage: /usr/bin/python3 pymodbus_workbench_server.py PORT
Prints "ready" once the port accepts connections. Reads commands on stdin,
one per line, and answers each with one line:
  set hr|ir|co|di ADDRESS VALUE...   -> "ok"
  get hr|ir|co|di ADDRESS COUNT      -> the values, blank-separated
The map holds 100 entries per table; asking beyond them is an illegal address.
Holding register 99 counts the reads that include it, so that each answer to
a read of it differs from the last and shows on the page as a change."""
import asyncio
import logging
import socket
import sys
import threading

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncTcpServer

SIZE = 100
TABLES = {"co": 1, "di": 2, "hr": 3, "ir": 4}
COUNTER = 99


class CountingBlock(ModbusSequentialDataBlock):
    """Holding registers whose COUNTER goes up by one on every read that includes it."""

    def getValues(self, address, count=1):
        if address <= COUNTER < address + count:
            at = COUNTER - self.address
            self.values[at] = (self.values[at] + 1) & 0xFFFF
        return super().getValues(address, count)


def holding():
    hr = [0] * SIZE
    hr[0] = 215                      # 21.5 with scale 0.1
    hr[2:4] = [65534, 7616]          # int32 -123456, high word first
    hr[4:6] = [16712, 0]             # float32 12.5, high word first
    hr[6:8] = [0, 16712]             # float32 12.5, low word first
    hr[8:10] = [7616, 65534]         # int32 -123456, low word first
    hr[10:14] = [16320, 0, 16416, 0]  # float32 1.5 and 2.5, high word first
    return hr


def store():
    return ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [1, 0, 1, 1, 0, 0, 0, 0] + [0] * (SIZE - 8)),
        di=ModbusSequentialDataBlock(0, [0, 1, 1, 0] + [0] * (SIZE - 4)),
        hr=CountingBlock(0, holding()),
        ir=ModbusSequentialDataBlock(0, [1234] + [0] * (SIZE - 1)),
        zero_mode=True,
    )


def serve_commands(slave):
    for line in sys.stdin:
        words = line.split()
        try:
            fc = TABLES[words[1]]
            address = int(words[2])
            if words[0] == "set":
                slave.setValues(fc, address, [int(w) for w in words[3:]])
                print("ok", flush=True)
            else:
                values = slave.getValues(fc, address, int(words[3]))
                print(" ".join(str(int(v)) for v in values), flush=True)
        except Exception as e:  # a bad line is answered, never fatal
            print(f"error {e}", flush=True)


async def announce_when_listening(port):
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                break
        except OSError:
            await asyncio.sleep(0.02)
    print("ready", flush=True)


async def main(port):
    slave = store()
    context = ModbusServerContext(slaves=slave, single=True)
    threading.Thread(target=serve_commands, args=(slave,), daemon=True).start()
    asyncio.get_running_loop().create_task(announce_when_listening(port))
    await StartAsyncTcpServer(context, address=("127.0.0.1", port))


if __name__ == "__main__":
    logging.disable(logging.CRITICAL)
    asyncio.run(main(int(sys.argv[1])))
