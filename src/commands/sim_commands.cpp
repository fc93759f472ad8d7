#include "commands/commands.h"

namespace ostrada {

CommandResult sim_read(SessionManager&, const std::string&, const std::string&, std::uint32_t, std::uint32_t) {
    return not_built_yet("sim_read");
}
CommandResult sim_write(SessionManager&, const std::string&, const std::string&, std::uint32_t, std::int64_t) {
    return not_built_yet("sim_write");
}

}  // namespace ostrada
