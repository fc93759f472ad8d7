/*
 * Answers one Modbus request PDU from the simulator's memory, always with either a reply PDU or an
 * exception. Decoding and checking the quantity and value fields happen first, without the lock.
 * Address ranges are checked and the tables are read or written under memory.mutex. Each write is
 * recorded as an Activity and reported as a sim-activity event only after the lock is released.
 */
#include "protocols/modbus/request_handler.h"

#include <mutex>
#include <string>

#include "wire/modbus/codec.h"
#include "session/events.h"

namespace ostrada {

namespace {

// Besides unknown function codes, PDUs too short for their function are also answered with this
// code.
constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalDataAddress = 0x02;
constexpr std::uint8_t kIllegalDataValue = 0x03;

// One write to report once the lock is released. `coil` picks the coil table over holding
// registers, and a coil's value is 0 or 1.
struct Activity {
    bool coil;
    std::uint32_t address;
    std::uint16_t value;
};

// Big-endian 16-bit read; requires at + 1 < p.size().
std::uint16_t be16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}

// address + n within the table, computed without overflow.
bool fits(std::uint32_t address, std::size_t n) {
    // Address is at most 65,535 and n is a small count, so the sum cannot wrap. For address 65,530
    // and n = 10 the sum is 65,540, so the range does not fit.
    return address + n <= kModbusTableSize;
}

}  // namespace

std::vector<std::uint8_t> handle_slave_pdu(ModbusSimMemory& memory,
                                           std::span<const std::uint8_t> pdu, AppHandle& app,
                                           std::string_view session_id) {
    // With no function byte to echo, the exception is reported under function 0x00.
    if (pdu.empty()) return exception_response(0x00, kIllegalFunction);
    const std::uint8_t fc = pdu[0];

    // Parse everything that needs no lock.
    std::uint32_t address = 0;
    std::uint16_t field = 0;  // quantity (FC 1-4), value (FC 5, 6)
    std::vector<bool> coils;
    std::vector<std::uint16_t> registers;
    switch (fc) {
        case kFcReadCoils:
        case kFcReadDiscreteInputs:
        case kFcReadHoldingRegisters:
        case kFcReadInputRegisters:
        case kFcWriteSingleCoil:
        case kFcWriteSingleRegister:
            // Needs the function byte, two address bytes and two field bytes; bytes past these
            // five are ignored.
            if (pdu.size() < 5) return exception_response(fc, kIllegalFunction);
            address = be16(pdu, 1);
            field = be16(pdu, 3);
            // A quantity the protocol does not allow in one request, and a
            // coil value that is neither on nor off, are illegal values; an
            // address range past the table is judged under the lock.
            if (fc == kFcReadCoils || fc == kFcReadDiscreteInputs) {
                if (field < 1 || field > kMaxReadBits)
                    return exception_response(fc, kIllegalDataValue);
            } else if (fc == kFcReadHoldingRegisters || fc == kFcReadInputRegisters) {
                if (field < 1 || field > kMaxReadRegisters)
                    return exception_response(fc, kIllegalDataValue);
            } else if (fc == kFcWriteSingleCoil) {
                if (field != kCoilOnValue && field != kCoilOffValue)
                    return exception_response(fc, kIllegalDataValue);
            }
            break;
        case kFcWriteMultipleCoils:
        case kFcWriteMultipleRegisters: {
            if (pdu.size() < 6) return exception_response(fc, kIllegalFunction);
            // The byte count is at offset 5, and the data follows from offset 6.
            const std::size_t byte_count = pdu[5];
            if (pdu.size() < 6 + byte_count) return exception_response(fc, kIllegalFunction);
            // A byte count that is not the one the quantity needs leaves
            // values to guess (coils past the data, registers the quantity
            // does not name): such a write is refused whole, as every
            // device does, rather than written in part.
            const std::uint16_t quantity = be16(pdu, 3);
            const bool is_coils = fc == kFcWriteMultipleCoils;
            if (quantity < 1 || quantity > (is_coils ? kMaxWriteCoils : kMaxWriteRegisters))
                return exception_response(fc, kIllegalDataValue);
            // 10 coils need (10 + 7) / 8 = 2 bytes; 3 registers need 6 bytes.
            const std::size_t needed = is_coils ? (quantity + 7u) / 8u : 2u * quantity;
            if (byte_count != needed) return exception_response(fc, kIllegalDataValue);
            address = be16(pdu, 1);
            auto data = pdu.subspan(6, byte_count);
            if (is_coils) {
                coils = unpack_bits(data, quantity);
            } else {
                registers = be_words(data);
            }
            break;
        }
        default:
            return exception_response(fc, kIllegalFunction);
    }

    std::vector<Activity> activity;
    std::vector<std::uint8_t> reply;
    {
        // Every return inside this block releases the lock through the guard, so no exception
        // reply leaves the mutex held.
        std::lock_guard lock(memory.mutex);
        switch (fc) {
            case kFcReadCoils:
            case kFcReadDiscreteInputs: {
                const std::size_t n = field;
                // For address 65,535 and a quantity of 2, the range runs past the table and the
                // answer is an illegal data address.
                if (!fits(address, n)) return exception_response(fc, kIllegalDataAddress);
                const auto& table = fc == kFcReadCoils ? memory.coils : memory.discreteInputs;
                std::vector<bool> bits(n);
                for (std::size_t i = 0; i < n; ++i) bits[i] = table[address + i] != 0;
                reply = bits_response(fc, bits);
                break;
            }
            case kFcReadHoldingRegisters:
            case kFcReadInputRegisters: {
                const std::size_t n = field;
                if (!fits(address, n)) return exception_response(fc, kIllegalDataAddress);
                const auto& table = fc == kFcReadHoldingRegisters ? memory.holding : memory.input;
                reply = registers_response(fc, std::span(table).subspan(address, n));
                break;
            }
            case kFcWriteSingleCoil: {
                const bool on = field == kCoilOnValue;
                // Single writes need no range check: the address is a 16-bit value, so it always
                // lies within the 65,536-entry table.
                memory.coils[address] = on ? 1 : 0;
                // The reply echoes the request's address and value bytes.
                reply = {fc, pdu[1], pdu[2], pdu[3], pdu[4]};
                activity.push_back({true, address, static_cast<std::uint16_t>(on ? 1 : 0)});
                break;
            }
            case kFcWriteSingleRegister:
                memory.holding[address] = field;
                reply = {fc, pdu[1], pdu[2], pdu[3], pdu[4]};
                activity.push_back({false, address, field});
                break;
            case kFcWriteMultipleCoils:
            case kFcWriteMultipleRegisters: {
                const bool is_coils = fc == kFcWriteMultipleCoils;
                // The count comes from the unpacked vectors, so the checked range matches what is
                // written.
                const std::size_t n = is_coils ? coils.size() : registers.size();
                if (!fits(address, n)) return exception_response(fc, kIllegalDataAddress);
                activity.reserve(n);
                for (std::size_t i = 0; i < n; ++i) {
                    const auto at = static_cast<std::uint32_t>(address + i);
                    if (is_coils) {
                        memory.coils[at] = coils[i] ? 1 : 0;
                        activity.push_back(
                            {true, at, static_cast<std::uint16_t>(coils[i] ? 1 : 0)});
                    } else {
                        memory.holding[at] = registers[i];
                        activity.push_back({false, at, registers[i]});
                    }
                }
                // The reply echoes the start address and gives the number of entries written, high
                // byte first.
                reply = {fc, pdu[1], pdu[2], static_cast<std::uint8_t>(n >> 8),
                         static_cast<std::uint8_t>(n & 0xFF)};
                break;
            }
            // Unreachable in practice: the first switch already returned for every other function
            // code.
            default:
                break;
        }
    }

    // Events go out in write order, after the lock is released, so listeners never run while the
    // tables are locked.
    for (const auto& a : activity)
        emit_sim_activity(app, session_id, a.coil ? "coil" : "holding", a.address, a.value);
    return reply;
}

}  // namespace ostrada
