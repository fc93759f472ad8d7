#pragma once
// The answer of list_serial_ports, built from whatever enumeration ran.
#include "commands/commands.h"
#include "transport/serial_port_list.h"

namespace ostrada {

// One port as the page receives it: portName, portType, manufacturer,
// product in that order, every key present.
ojson port_list_entry(const SerialPortInfo& port);

// The array of entries in the order given, or "포트 열거 실패: {}".
CommandResult port_list_answer(Result<std::vector<SerialPortInfo>, std::string> listed);

}  // namespace ostrada
