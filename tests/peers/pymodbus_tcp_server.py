"""A pymodbus TCP server on 127.0.0.1 serving the same known map as the
libmodbus peers. Usage: /usr/bin/python3 pymodbus_tcp_server.py PORT.
Prints "ready" once the port accepts connections."""
import asyncio
import logging
import socket
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncTcpServer

SIZE = 100


def store():
    return ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [i % 3 == 0 for i in range(SIZE)]),
        di=ModbusSequentialDataBlock(0, [i % 2 == 1 for i in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, [0x1000 + i for i in range(SIZE)]),
        ir=ModbusSequentialDataBlock(0, [0x2000 + i for i in range(SIZE)]),
        zero_mode=True,
    )


async def announce_when_listening(port):
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                break
        except OSError:
            await asyncio.sleep(0.02)
    print("ready", flush=True)


async def main(port):
    context = ModbusServerContext(slaves=store(), single=True)
    asyncio.get_running_loop().create_task(announce_when_listening(port))
    await StartAsyncTcpServer(context, address=("127.0.0.1", port))


if __name__ == "__main__":
    logging.disable(logging.CRITICAL)
    asyncio.run(main(int(sys.argv[1])))
