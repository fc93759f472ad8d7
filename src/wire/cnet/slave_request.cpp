/*
 * Turns a Cnet request frame received by a slave into a CnetSlaveRequest that either says what to
 * serve or which NAK code to answer. The frame is cut at its first EOT after the ENQ, and a
 * CnetCursor then reads the station, the command letter, the type field and the body in that
 * order. A CnetError comes back only when no station or letter could be read; every later fault
 * becomes a Refused request through `refused` or `malformed`, which keep the station, letter and
 * field a NAK repeats. Device names are shaped by `parse_cnet_device` or by
 * `cnet_out_of_area_name`, which judges the name after `cnet_prepare_text`.
 */
#include "wire/cnet/slave_request.h"

#include <algorithm>

#include "wire/cnet/codec.h"
#include "wire/cnet/device.h"
#include "wire/cnet/text.h"

namespace ostrada {

namespace {

CnetError request_format() {
    return CnetError{CnetError::RequestFormat{}};
}

// The data characters of one wSS block, by the device's size type.
std::size_t wss_data_width(char size_type) {
    // Any character other than W, D or L gets 2. The caller passes only a size type taken from a
    // parsed or out-of-area name, so a %MW name takes 4 data characters and a %MD name takes 8.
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

bool is_size_type(char c) {
    return c == 'X' || c == 'B' || c == 'W' || c == 'D' || c == 'L';
}

// A frame that names this station but cannot be served as it stands.
CnetSlaveRequest refused(CnetSlaveRequest req, std::string_view code,
                         std::optional<CnetError> error = std::nullopt) {
    // The request is taken by value, so the station, letter and field already read stay for the
    // NAK. Names and writes are cleared so that a partly read list is never served.
    req.kind = CnetSlaveRequest::Kind::Refused;
    req.nakCode = std::string(code);
    req.error = std::move(error);
    req.names.clear();
    req.writes.clear();
    return req;
}

// A field that is not what its place needs: the frame is malformed.
CnetSlaveRequest malformed(CnetSlaveRequest req, CnetError error) {
    // Every malformed frame is answered with the data-type NAK and also carries the frame error.
    return refused(std::move(req), kNakDataType, std::move(error));
}

}  // namespace

std::optional<char> cnet_out_of_area_name(std::string_view name) {
    // The name is trimmed and upper-cased first, so " %mwfffff " is judged the same as "%MWFFFFF".
    const std::string t = cnet_prepare_text(name);
    // At least '%', an area letter, a size type and one address character are needed.
    if (t.size() < 4 || t[0] != '%' || t[1] < 'A' || t[1] > 'Z' || !is_size_type(t[2]))
        return std::nullopt;
    bool letter = false;
    for (char c : std::string_view(t).substr(3)) {
        if (c >= 'A' && c <= 'F')
            letter = true;
        else if (c < '0' || c > '9')
            return std::nullopt;
    }
    // "%MWFFFFF" gives 'W'. "%MW100" gives nothing because its address has no letter, and "%MWG1"
    // gives nothing because G is not hexadecimal.
    return letter ? std::optional<char>(t[2]) : std::nullopt;
}

Result<CnetSlaveRequest, CnetError> parse_cnet_request(std::span<const std::uint8_t> frame) {
    // An empty frame reports a length of 0.
    if (frame.empty()) return fail(CnetError{CnetError::FrameTooShort{0}});
    if (frame[0] != kCnetEnq) return fail(CnetError{CnetError::UnexpectedHeader{frame[0]}});
    // The search starts after the ENQ, and the first EOT ends the body, so anything after it is
    // ignored.
    auto eot = std::find(frame.begin() + 1, frame.end(), kCnetEot);
    if (eot == frame.end()) return fail(CnetError{CnetError::EotNotFound{}});
    // The body is the bytes strictly between the ENQ and the EOT.
    CnetCursor cur{frame.subspan(1, static_cast<std::size_t>(eot - frame.begin()) - 1)};

    CnetSlaveRequest req;
    // A station that cannot be read is an error, not a NAK, since the NAK would have no station to
    // name.
    auto station = read_hex_field(cur);
    if (!station) return fail(station.error());
    req.station = *station;

    // Without a letter there is nothing a NAK could repeat.
    if (cur.left() < 1) return fail(request_format());
    const std::uint8_t letter = cur.body[cur.pos++];
    req.letter = letter;
    req.bcc = letter >= 'a' && letter <= 'z';
    // Upper-case letters are folded into the lower-case forms that the checks below compare
    // against, so both cases of a command take the same path.
    const std::uint8_t folded =
        letter >= 'A' && letter <= 'Z' ? letter | kCnetBccLetterBit : letter;
    // The type or register number as received, for the NAK to repeat.
    if (cur.left() >= 2)
        req.field.assign(reinterpret_cast<const char*>(cur.body.data() + cur.pos), 2);

// The macro declares `var` and, when it holds an error, returns a malformed request carrying that
// error. It is undefined at the end of the function.
#define OSTRADA_TRY(var, expr)                                   \
    auto var = (expr);                                           \
    if (!var) return malformed(std::move(req), std::move(var).error())

    // A monitor frame stops after the register number. It is never refused here, and `regNo` stays
    // empty when fewer than two characters remain.
    if (folded == 'x' || folded == 'y') {
        req.kind = CnetSlaveRequest::Kind::Monitor;
        if (cur.left() >= 2) req.regNo = parse_hex_pair(cur.body[cur.pos], cur.body[cur.pos + 1]);
        return req;  // what follows the number is never served
    }
    if (folded != 'r' && folded != 'w')
        return malformed(std::move(req), CnetError{CnetError::UnknownCommand{folded}});

    // The type is consumed here; `field` already holds a copy of it for a NAK.
    if (cur.left() < 2) return malformed(std::move(req), request_format());
    const std::uint8_t t0 = cur.body[cur.pos], t1 = cur.body[cur.pos + 1];
    cur.pos += 2;
    if (t0 != 'S' || (t1 != 'S' && t1 != 'B')) return malformed(std::move(req), request_format());
    const bool block = t1 == 'B';

    // One device name: its length field, then the name. Longer than a PLC
    // takes is refused before it is read.
    std::string name;
    // The lambda returns a Refused request on failure, or nothing on success with the name left in
    // `name`. It copies `req` because it may be called once per block, and a length over the limit
    // is refused before the name's characters are taken.
    auto read_name = [&]() -> std::optional<CnetSlaveRequest> {
        auto len = read_hex_field(cur);
        if (!len) return malformed(req, len.error());
        if (*len > kCnetMaxNameLength) return refused(req, kNakNameTooLong);
        auto text = take_field(cur, *len);
        if (!text) return malformed(req, text.error());
        name = std::move(*text);
        return std::nullopt;
    };
    // A count over the block limit is answered with the too-many-blocks NAK, while a count of zero
    // passes and leaves the list empty.
    auto block_count = [&]() -> Result<std::uint8_t, CnetSlaveRequest> {
        auto blocks = read_hex_field(cur);
        if (!blocks) return fail(malformed(req, blocks.error()));
        if (*blocks > kCnetMaxBlocks) return fail(refused(req, kNakTooManyBlocks));
        return *blocks;
    };
    auto at_end = [&]() { return cur.left() == 0; };

    // rSS is a block count followed by length-prefixed names; any bytes left over are answered
    // with the extra-frame NAK.
    if (folded == 'r' && !block) {
        auto blocks = block_count();
        if (!blocks) return std::move(blocks).error();
        for (unsigned i = 0; i < *blocks; ++i) {
            if (auto r = read_name()) return std::move(*r);
            req.names.push_back(std::move(name));
        }
        if (!at_end()) return refused(std::move(req), kNakExtraFrame);
        req.kind = CnetSlaveRequest::Kind::ReadSingle;
        return req;
    }
    if (!block) {  // wSS
        auto blocks = block_count();
        if (!blocks) return std::move(blocks).error();
        for (unsigned i = 0; i < *blocks; ++i) {
            if (auto r = read_name()) return std::move(*r);
            // The data's width follows the size type, so a name without one
            // leaves the rest of the frame unreadable.
            char size_type = 0;
            // A name past every area still yields its size type, so its data can be skipped and
            // the frame read to its end.
            if (auto device = parse_cnet_device(name))
                size_type = device->sizeType;
            else if (auto shaped = cnet_out_of_area_name(name))
                size_type = *shaped;
            else
                return malformed(std::move(req), CnetError{CnetError::InvalidDevice{name}});
            OSTRADA_TRY(data, take_field(cur, wss_data_width(size_type)));
            req.writes.emplace_back(std::move(name), std::move(*data));
        }
        if (!at_end()) return refused(std::move(req), kNakExtraFrame);
        req.kind = CnetSlaveRequest::Kind::WriteSingle;
        return req;
    }
    // SB holds one name and then the count, for both reading and writing.
    if (auto r = read_name()) return std::move(*r);
    OSTRADA_TRY(count, read_hex_field(cur));
    req.device = std::move(name);
    req.count = *count;
    if (folded == 'r') {
        if (!at_end()) return refused(std::move(req), kNakExtraFrame);
        req.kind = CnetSlaveRequest::Kind::ReadBlock;
        return req;
    }
    // wSB takes the rest of the body as its data; this code does not compare the data's length
    // with `count`.
    OSTRADA_TRY(data, take_field(cur, cur.left()));
    req.data = std::move(*data);
    req.kind = CnetSlaveRequest::Kind::WriteBlock;
    return req;
#undef OSTRADA_TRY
}

}  // namespace ostrada
