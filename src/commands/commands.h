#pragma once
// The bodies of the thirteen commands. The dispatcher (lib/dispatcher) reads
// the arguments and hands them over typed; a body answers with a JSON value or
// with the error text the page is shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/app_handle.h"
#include "core/result.h"
#include "session/session_config.h"
#include "session/session_error.h"
#include "wire/cnet/reply.h"
#include "wire/modbus/reply.h"

namespace ostrada {

class SessionManager;

using AppPtr = std::shared_ptr<AppHandle>;
using ojson = nlohmann::ordered_json;
using CommandResult = Result<ojson, std::string>;
using CommandDone = std::function<void(CommandResult)>;

// Serial ports.
CommandResult list_serial_ports();

// Sessions. open_session opens the kind that `config` names inside the
// session frame (session/session_manager.h): the master kinds there, the
// simulator kinds with their protocols.
Status<SessionError> open_session(SessionManager& manager, const AppPtr& app,
                                  const std::string& session_id, const SessionConfig& config);
CommandResult connect_session(const AppPtr& app, SessionManager& manager, const std::string& session_id,
                              SessionConfig config);
CommandResult disconnect_session(const AppPtr& app, SessionManager& manager, const std::string& session_id);

// The two request commands run as tasks. Their request (the raw JSON value
// of the key "request") is read where the call comes in, before the task
// starts, so that the task carries the request read and no JSON; a reader
// failure is the text the call is refused with (the dispatcher's
// invalid-argument text, see json/args.h). In the task, `done` is called
// exactly once, from any thread.
Result<ModbusRequest, std::string> read_modbus_request_arg(const nlohmann::json& request);
Result<CnetRequest, std::string> read_cnet_request_arg(const nlohmann::json& request);
void modbus_request(const AppPtr& app, SessionManager& manager, const std::string& session_id,
                    const ModbusRequest& request, CommandDone done);
void cnet_request(const AppPtr& app, SessionManager& manager, const std::string& session_id,
                  const CnetRequest& request, CommandDone done);

// Simulator memories.
CommandResult sim_read(SessionManager& manager, const std::string& session_id, const std::string& space,
                       std::uint32_t start, std::uint32_t count);
CommandResult sim_write(SessionManager& manager, const std::string& session_id, const std::string& space,
                        std::uint32_t address, std::int64_t value);

// The preset folder and text files.
CommandResult get_preset_dir(const AppHandle& app);
CommandResult load_preset_files(const AppHandle& app);
CommandResult save_preset_file(const AppHandle& app, const std::string& preset_name, const std::string& content);
CommandResult delete_preset_file(const std::string& path);
CommandResult read_text_file(const std::string& path);
CommandResult write_text_file(const std::string& path, const std::string& content);

}  // namespace ostrada
