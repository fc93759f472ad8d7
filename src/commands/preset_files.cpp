#include "commands/commands.h"

namespace ostrada {

CommandResult get_preset_dir(const AppHandle&) { return not_built_yet("get_preset_dir"); }
CommandResult load_preset_files(const AppHandle&) { return not_built_yet("load_preset_files"); }
CommandResult save_preset_file(const AppHandle&, const std::string&, const std::string&) {
    return not_built_yet("save_preset_file");
}
CommandResult delete_preset_file(const std::string&) { return not_built_yet("delete_preset_file"); }
CommandResult read_text_file(const std::string&) { return not_built_yet("read_text_file"); }
CommandResult write_text_file(const std::string&, const std::string&) { return not_built_yet("write_text_file"); }

}  // namespace ostrada
