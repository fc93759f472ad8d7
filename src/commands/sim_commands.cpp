/*
 * Reads and writes a running simulator's memory for the sim_read and sim_write commands.
 * with_simulator asks the manager for the session's memory, which holds either Modbus tables or
 * Cnet areas, and each command body branches on that type at compile time. The memory's mutex is
 * held only around the table access. Modbus spaces are named by text and bounds-checked against
 * kModbusTableSize. A Cnet space is reduced to one area character and read or written word by
 * word.
 */
#include <algorithm>
#include <mutex>
#include <type_traits>
#include <variant>

#include "commands/commands.h"
#include "protocols/cnet/area_memory.h"
#include "protocols/modbus/sim_memory.h"
#include "session/session.h"
#include "session/session_error.h"
#include "session/session_manager.h"

namespace ostrada {

namespace {

// The most values one sim_read of a Cnet area answers: a whole area. A larger
// count is refused rather than cut, so that the caller never mistakes a short
// list for the memory's contents.
constexpr std::uint64_t kCnetSimReadLimit = kCnetAreaWords;

CommandResult error(const SessionError& e) {
    return fail(e.display());
}

enum class ModbusSpace { Coil, DiscreteInput, Holding, Input };

// Names must match exactly, case included; any other text gives nullopt, which both commands
// refuse.
std::optional<ModbusSpace> modbus_space(const std::string& space) {
    if (space == "coil") return ModbusSpace::Coil;
    if (space == "discreteInput") return ModbusSpace::DiscreteInput;
    if (space == "holding") return ModbusSpace::Holding;
    if (space == "input") return ModbusSpace::Input;
    return std::nullopt;
}

// The area a Cnet space names: its first character, ASCII letters upper-cased;
// "M" when empty.
char32_t cnet_area(const std::string& space) {
    if (space.empty()) return U'M';
    auto b = static_cast<unsigned char>(space[0]);
    if (b >= 'a' && b <= 'z') return static_cast<char32_t>(b - 'a' + 'A');
    if (b < 0x80) return b;
    // The first code point of the UTF-8 text (the JSON reader hands valid
    // UTF-8; a stray byte is taken as it is).
    std::size_t n = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // The lead byte's high bits give the length: 110xxxxx means 2, 1110xxxx means 3 and 11110xxx
    // means 4. A continuation byte, or a text shorter than its lead byte claims, gives the lead
    // byte itself. For example, C3 A4 gives n=2 and cp=(0x03<<6)|0x24=0xE4. Non-ASCII letters keep
    // their case.
    if (n == 1 || space.size() < n) return b;
    char32_t cp = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(space[k]) & 0x3F);
    return cp;
}

// Runs `body` on the simulator's memory, whichever kind it is, while the
// manager keeps the session from being closed.
template <class Body>
CommandResult with_simulator(SessionManager& manager, const std::string& session_id, Body body) {
    // Starts as null and is replaced by body's result. If the session is not found, `found`
    // carries the error and `result` is ignored.
    CommandResult result = ojson(nullptr);
    auto found = manager.with_simulator_memory(session_id, [&](SimulatorMemory memory) {
        // SimulatorMemory is a variant of pointers. The visit dereferences whichever one it holds,
        // so body is compiled once for each memory type.
        result = std::visit([&](auto* m) -> CommandResult { return body(*m); }, memory);
    });
    if (!found) return error(found.error());
    return result;
}

}  // namespace

CommandResult sim_read(SessionManager& manager, const std::string& session_id,
                       const std::string& space, std::uint32_t start, std::uint32_t count) {
    return with_simulator(manager, session_id, [&](auto& memory) -> CommandResult {
        using M = std::decay_t<decltype(memory)>;
        std::vector<std::uint16_t> values;
        if constexpr (std::is_same_v<M, ModbusSimMemory>) {
            auto which = modbus_space(space);
            if (!which) return error(SessionError::invalid_request("알 수 없는 영역: " + space));
            // A start equal to the table size is allowed and gives an empty list. The end is
            // summed in 64 bits and clamped to the table, so an over-long count gives a short
            // list. For a table of N, start N-2 with count 5 gives 2 values.
            if (start > kModbusTableSize)
                return error(SessionError::invalid_request("시작 주소가 범위를 벗어났습니다"));
            const std::uint64_t end =
                std::min<std::uint64_t>(kModbusTableSize, std::uint64_t{start} + count);
            // The reserve happens before the lock, so the loop never allocates while the mutex is
            // held.
            values.reserve(end - start);
            std::lock_guard lock(memory.mutex);
            for (std::uint64_t i = start; i < end; ++i) {
                switch (*which) {
                    case ModbusSpace::Coil:
                        values.push_back(memory.coils[i]);
                        break;
                    case ModbusSpace::DiscreteInput:
                        values.push_back(memory.discreteInputs[i]);
                        break;
                    case ModbusSpace::Holding:
                        values.push_back(memory.holding[i]);
                        break;
                    case ModbusSpace::Input:
                        values.push_back(memory.input[i]);
                        break;
                }
            }
        } else {
            // Unlike the Modbus branch, a Cnet read is not clamped. A count over one whole area is
            // refused, and each address start+i is computed in 64 bits and left to read_area_word.
            if (count > kCnetSimReadLimit)
                return error(
                    SessionError::invalid_request("한 번에 읽을 수 있는 값은 최대 65536개입니다"));
            const char32_t area = cnet_area(space);
            values.reserve(count);
            std::lock_guard lock(memory.mutex);
            for (std::uint64_t i = 0; i < count; ++i)
                values.push_back(read_area_word(memory, area, std::uint64_t{start} + i));
        }
        // The JSON is built after the memory lock is released.
        ojson out = ojson::array();
        for (auto v : values) out.push_back(v);
        return out;
    });
}

CommandResult sim_write(SessionManager& manager, const std::string& session_id,
                        const std::string& space, std::uint32_t address, std::int64_t value) {
    return with_simulator(manager, session_id, [&](auto& memory) -> CommandResult {
        using M = std::decay_t<decltype(memory)>;
        // Registers keep only the low 16 bits, so -1 is stored as 65535. Coils and discrete inputs
        // store whether value is nonzero.
        const auto low16 = static_cast<std::uint16_t>(value);
        if constexpr (std::is_same_v<M, ModbusSimMemory>) {
            auto which = modbus_space(space);
            if (!which) return error(SessionError::invalid_request("알 수 없는 영역: " + space));
            // The address must be below the table size here, whereas sim_read's start may equal
            // it.
            if (address >= kModbusTableSize)
                return error(SessionError::invalid_request("주소가 범위를 벗어났습니다"));
            std::lock_guard lock(memory.mutex);
            switch (*which) {
                case ModbusSpace::Coil:
                    memory.coils[address] = value != 0;
                    break;
                case ModbusSpace::DiscreteInput:
                    memory.discreteInputs[address] = value != 0;
                    break;
                case ModbusSpace::Holding:
                    memory.holding[address] = low16;
                    break;
                case ModbusSpace::Input:
                    memory.input[address] = low16;
                    break;
            }
        } else {
            // The address is checked against one area's word count. write_area_word's result is
            // not looked at, so the command answers null whatever it returns.
            if (address >= kCnetAreaWords)
                return error(SessionError::invalid_request("주소 범위를 벗어났습니다"));
            std::lock_guard lock(memory.mutex);
            (void)write_area_word(memory, cnet_area(space), address, low16);
        }
        return ojson(nullptr);
    });
}

}  // namespace ostrada
