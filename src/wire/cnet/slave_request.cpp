#include "wire/cnet/slave_request.h"

#include <algorithm>

#include "wire/cnet/codec.h"
#include "wire/cnet/device.h"

namespace ostrada {

namespace {

CnetError request_format() {
    return CnetError{CnetError::RequestFormat{}};
}

// The data characters of one wSS block, by the device's size type.
std::size_t wss_data_width(char size_type) {
    switch (size_type) {
        case 'W':
            return 4;
        case 'D':
            return 8;
        case 'L':
            return 16;
        default:
            return 2;  // X and B
    }
}

}  // namespace

Result<CnetSlaveRequest, CnetError> parse_cnet_request(std::span<const std::uint8_t> frame) {
    if (frame.empty()) return fail(CnetError{CnetError::FrameTooShort{0}});
    if (frame[0] != kCnetEnq) return fail(CnetError{CnetError::UnexpectedHeader{frame[0]}});
    auto eot = std::find(frame.begin() + 1, frame.end(), kCnetEot);
    if (eot == frame.end()) return fail(CnetError{CnetError::EotNotFound{}});
    CnetCursor cur{frame.subspan(1, static_cast<std::size_t>(eot - frame.begin()) - 1)};

    CnetSlaveRequest req;
    auto station = read_hex_field(cur);
    if (!station) return fail(station.error());
    req.station = *station;

    if (cur.left() < 1) return fail(request_format());
    const std::uint8_t letter = cur.body[cur.pos++];
    req.bcc = letter >= 'a' && letter <= 'z';
    const std::uint8_t folded =
        letter >= 'A' && letter <= 'Z' ? letter | kCnetBccLetterBit : letter;

#define OSTRADA_TRY(var, expr) \
    auto var = (expr);         \
    if (!var) return fail(std::move(var).error())

    if (folded == 'x' || folded == 'y') {
        OSTRADA_TRY(number, read_hex_field(cur));  // the monitor number plays no part
        req.kind = CnetSlaveRequest::Kind::Monitor;
        return req;
    }
    if (folded != 'r' && folded != 'w') return fail(CnetError{CnetError::UnknownCommand{folded}});

    if (cur.left() < 2) return fail(request_format());
    const std::uint8_t t0 = cur.body[cur.pos], t1 = cur.body[cur.pos + 1];
    cur.pos += 2;
    if (t0 != 'S' || (t1 != 'S' && t1 != 'B')) return fail(request_format());
    const bool block = t1 == 'B';

    if (folded == 'r' && !block) {
        OSTRADA_TRY(blocks, read_hex_field(cur));
        for (unsigned i = 0; i < *blocks; ++i) {
            OSTRADA_TRY(len, read_hex_field(cur));
            OSTRADA_TRY(name, take_field(cur, *len));
            req.names.push_back(std::move(*name));
        }
        req.kind = CnetSlaveRequest::Kind::ReadSingle;
        return req;
    }
    if (!block) {  // wSS
        OSTRADA_TRY(blocks, read_hex_field(cur));
        for (unsigned i = 0; i < *blocks; ++i) {
            OSTRADA_TRY(len, read_hex_field(cur));
            OSTRADA_TRY(name, take_field(cur, *len));
            auto device = parse_cnet_device(*name);
            if (!device) return fail(CnetError{CnetError::InvalidDevice{std::move(*name)}});
            OSTRADA_TRY(data, take_field(cur, wss_data_width(device->sizeType)));
            req.writes.emplace_back(std::move(*name), std::move(*data));
        }
        req.kind = CnetSlaveRequest::Kind::WriteSingle;
        return req;
    }
    OSTRADA_TRY(len, read_hex_field(cur));
    OSTRADA_TRY(name, take_field(cur, *len));
    OSTRADA_TRY(count, read_hex_field(cur));
    req.device = std::move(*name);
    req.count = *count;
    if (folded == 'r') {
        req.kind = CnetSlaveRequest::Kind::ReadBlock;
        return req;
    }
    OSTRADA_TRY(data, take_field(cur, cur.left()));
    req.data = std::move(*data);
    req.kind = CnetSlaveRequest::Kind::WriteBlock;
    return req;
#undef OSTRADA_TRY
}

}  // namespace ostrada
