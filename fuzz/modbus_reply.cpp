// Arbitrary bytes as Modbus replies: every function code under both framings,
// the reply-length rule, framing round trips and the request PDU builder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/hex.h"
#include "wire/modbus/codec.h"
#include "wire/modbus/reply.h"
#include "wire/framing.h"

using namespace ostrada;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr std::uint8_t kCodes[] = {1, 2, 3, 4, 5, 6, 15, 16};

void judge(ModbusFraming framing, std::uint8_t fc, std::uint16_t quantity,
           std::span<const std::uint8_t> reply) {
    // Writes ask for address 0 with the quantity's bytes as value or count.
    std::vector<std::uint8_t> request = read_request_pdu(fc, 0, quantity);
    if (fc == 15 || fc == 16) request.push_back(0);
    auto r = check_modbus_reply(framing, request, reply);
    if (!r) {
        check(!modbus_error_text(r.error()).empty());
        return;
    }
    const std::size_t header = framing == ModbusFraming::Mbap ? kMbapHeaderSize : 1;
    const auto pdu =
        reply.subspan(header, reply.size() - header - (framing == ModbusFraming::Rtu ? 2 : 0));
    check(!pdu.empty() && pdu[0] == fc);
    // A read is good only when its byte count is the one the quantity needs
    // and all of it is there.
    if (fc == 3 || fc == 4) {
        check(r->registers && !r->bits);
        check(r->registers->size() == quantity && pdu[1] == 2u * quantity);
        check(pdu.size() >= 2u + pdu[1]);
    } else if (fc == 1 || fc == 2) {
        check(r->bits && !r->registers && r->bits->size() == quantity);
        check(pdu[1] == (quantity + 7u) / 8u && pdu.size() >= 2u + pdu[1]);
    } else {
        // A write is good only when it echoes the request's address and field.
        check(!r->bits && !r->registers && pdu.size() > 4);
        check(pdu[1] == 0 && pdu[2] == 0 && pdu[3] == (quantity >> 8) && pdu[4] == (quantity & 0xFF));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // The first bytes choose the request; the rest is the reply.
    const std::uint16_t quantity = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    const std::uint8_t any_fc = data[2];
    const std::span<const std::uint8_t> reply(data + 3, size - 3);

    for (std::uint8_t fc : kCodes) {
        judge(ModbusFraming::Rtu, fc, quantity, reply);
        judge(ModbusFraming::Mbap, fc, quantity, reply);
    }
    auto odd = decode_modbus_reply_pdu(read_request_pdu(any_fc, quantity, quantity), reply);
    if (!odd) check(!modbus_error_text(odd.error()).empty());

    if (auto n = rtu_reply_length(reply)) check(*n >= 5);

    // Another's reply is told only by what the framing compares: the MBAP
    // transaction id, or the unit id of a sound RTU frame when the request
    // is not a broadcast. A reply carrying the request's own ids never is.
    const std::uint8_t request_pdu[] = {any_fc, 0, 0, 0, 1};
    const auto rtu_request = rtu_frame(data[1], request_pdu);
    const bool other_unit = data[1] != 0 && check_rtu_frame(reply).ok() && reply[0] != data[1];
    check(kRtuFraming.foreign(rtu_request, reply).has_value() == other_unit);
    check(!kRtuOverTcpFraming.foreign(rtu_request, rtu_frame(data[1], reply)));
    const auto mbap_request = mbap_frame(quantity, data[1], request_pdu);
    const bool same_id = reply.size() >= 2 && reply[0] == data[0] && reply[1] == data[1];
    check(kMbapFraming.foreign(mbap_request, reply).has_value() != same_id);
    check(to_hex(reply).size() == 2 * reply.size());

    // Whatever PDU goes into a frame comes back out of it unchanged.
    const std::vector<std::uint8_t> rtu = rtu_frame(any_fc, reply);
    auto rtu_view = check_rtu_frame(rtu);
    if (reply.empty()) {
        check(!rtu_view);
    } else {
        check(rtu_view && rtu_view->unit_id == any_fc &&
              std::equal(reply.begin(), reply.end(), rtu_view->pdu.begin(), rtu_view->pdu.end()));
    }
    if (!reply.empty() && reply.size() < 65535) {
        const std::vector<std::uint8_t> tcp = mbap_frame(quantity, any_fc, reply);
        auto tcp_view = check_mbap_frame(tcp);
        check(tcp_view && tcp_view->transaction_id == quantity &&
              tcp_view->length == reply.size() + 1 &&
              std::equal(reply.begin(), reply.end(), tcp_view->pdu.begin(), tcp_view->pdu.end()));
    }

    // The request record built from the same bytes.
    ModbusRequest request;
    request.function = any_fc;
    request.address = quantity;
    if (data[0] & 1) request.quantity = quantity;
    if (data[0] & 2) {
        request.values.emplace();
        for (std::size_t i = 0; i + 1 < reply.size(); i += 2)
            request.values->push_back(static_cast<std::uint16_t>((reply[i] << 8) | reply[i + 1]));
    }
    if (data[0] & 4) {
        request.coils.emplace();
        for (std::size_t i = 0; i < reply.size() * 8 && i < 4000; ++i)
            request.coils->push_back((reply[i / 8] >> (i % 8)) & 1);
    }
    auto pdu = modbus_request_pdu(request);
    if (pdu) {
        check(pdu->size() >= 5 && (*pdu)[0] == any_fc);
        if (any_fc == 15)
            check(pdu->size() == 6 + (request.coils->size() + 7) / 8 &&
                  (*pdu)[5] == pdu->size() - 6);
        if (any_fc == 16)
            check(pdu->size() == 6 + 2 * request.values->size() && (*pdu)[5] == pdu->size() - 6);
    } else {
        check(!pdu.error().empty());
    }
    return 0;
}
