/*
 * Creates a simulator memory whose four tables start at zero.
 */
#include "protocols/modbus/sim_memory.h"

namespace ostrada {

std::shared_ptr<ModbusSimMemory> new_modbus_sim_memory() {
    return std::make_shared<ModbusSimMemory>();
}

}  // namespace ostrada
