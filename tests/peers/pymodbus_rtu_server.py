"""A pymodbus RTU server on a serial device (a pseudo-terminal in the tests):
holding registers that keep what is written, discrete input 0 set.
Usage: /usr/bin/python3 pymodbus_rtu_server.py DEVICE. Prints "ready" once the
device is open."""
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer

SIZE = 100


def store():
    return ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [False] * SIZE),
        di=ModbusSequentialDataBlock(0, [i == 0 for i in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, [0] * SIZE),
        ir=ModbusSequentialDataBlock(0, [0] * SIZE),
        zero_mode=True,
    )


async def main(device):
    context = ModbusServerContext(slaves=store(), single=True)
    server = await StartAsyncSerialServer(
        context, framer=ModbusRtuFramer, port=device, baudrate=19200, defer_start=True
    )
    await server.start()
    print("ready", flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    logging.disable(logging.CRITICAL)
    asyncio.run(main(sys.argv[1]))
