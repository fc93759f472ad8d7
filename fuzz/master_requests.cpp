// The master's request records on arbitrary JSON: reading them, and framing
// whatever reads, as the two request commands do before any I/O. Also the
// reply-length rules of every framing on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>

#include "protocols/cnet/master.h"
#include "core/hex.h"
#include "protocols/modbus/master.h"
#include "session/transaction.h"

using namespace ostrada;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    // A length, once known, is never below the least the rule allows.
    // A length, once known, is never below the least the framing allows.
    const std::pair<const Framing*, std::size_t> least[] = {
        {&kRtuFraming, 5},  {&kRtuOverTcpFraming, 5}, {&kMbapFraming, 6},
        {&kCnetFraming, 1}, {&kCnetBccFraming, 3},
    };
    for (const auto& [framing, n_min] : least) {
        if (auto n = framing->reply(bytes); n && *n < n_min) __builtin_trap();
    }

    auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) return 0;
    if (auto m = read_modbus_request(value)) {
        if (auto pdu = modbus_request_pdu(*m)) {
            auto rtu = rtu_frame(m->unitId, *pdu);
            auto mbap = mbap_frame(0xFFFF, m->unitId, *pdu);
            if (rtu.size() != pdu->size() + 3 || mbap.size() != pdu->size() + 7) __builtin_trap();
            (void)to_hex(rtu);
        }
    }
    if (auto c = read_cnet_request(value)) {
        for (bool bcc : {false, true}) {
            if (auto frame = cnet_request_frame(*c, bcc)) (void)to_hex(*frame);
        }
    }
    return 0;
}
