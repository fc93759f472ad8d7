/* The known memory every Modbus test peer starts with, so that tests can check
 * values read through the master against what the peer holds. */
#ifndef OSTRADA_TEST_MODBUS_MAP_H
#define OSTRADA_TEST_MODBUS_MAP_H

#include <modbus.h>

#define PEER_MAP_SIZE 100

static inline modbus_mapping_t* peer_new_mapping(void) {
    modbus_mapping_t* m =
        modbus_mapping_new(PEER_MAP_SIZE, PEER_MAP_SIZE, PEER_MAP_SIZE, PEER_MAP_SIZE);
    if (!m) return NULL;
    for (int i = 0; i < PEER_MAP_SIZE; ++i) {
        m->tab_bits[i] = (i % 3) == 0;
        m->tab_input_bits[i] = (i % 2) == 1;
        m->tab_registers[i] = (unsigned short)(0x1000 + i);
        m->tab_input_registers[i] = (unsigned short)(0x2000 + i);
    }
    return m;
}

#endif
