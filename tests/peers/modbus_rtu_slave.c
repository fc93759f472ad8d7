/* A libmodbus RTU slave with unit id 1 on a serial device (a pty in the tests)
 * serving the known map. Usage: peer_modbus_rtu_slave DEVICE. Prints "ready". */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>

#include "modbus_map.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    modbus_t* ctx = modbus_new_rtu(argv[1], 19200, 'N', 8, 1);
    modbus_mapping_t* map = peer_new_mapping();
    if (!ctx || !map) return 1;
    modbus_set_slave(ctx, 1);
    if (modbus_connect(ctx) < 0) {
        fprintf(stderr, "connect: %s\n", modbus_strerror(errno));
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        int n = modbus_receive(ctx, query);
        if (n > 0) modbus_reply(ctx, query, n, map);
        /* a frame for another unit or a bad CRC is dropped; keep serving */
    }
}
