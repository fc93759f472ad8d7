/*
 * Refuses a command with a fixed text followed by its name.
 */
#include "commands/commands.h"

namespace ostrada {

CommandResult not_built_yet(std::string_view command) {
    return fail(std::string("이 명령은 아직 구현되지 않았습니다: ") + std::string(command));
}

}  // namespace ostrada
