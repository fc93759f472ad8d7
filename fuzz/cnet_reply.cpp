// Arbitrary bytes as Cnet replies, read bodies, request bodies for the field
// readers, data texts and device texts.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/cnet/codec.h"
#include "wire/cnet/reply.h"
#include "wire/cnet/text.h"
#include "core/hex.h"

using namespace ostrada;

namespace {

// Aborts when a property does not hold, which the fuzzer reports as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The reply read against a request drawn mostly from the reply's own
    // fields, so that the paths past every check are reached; `knob` turns
    // single fields into ones that do not answer.
    const std::uint8_t knob = size > 4 ? data[4] : 0;
    // Bytes 1 and 2 read as a hex pair, the place where a reply carries its station.
    const auto station = size > 2 ? parse_hex_pair(data[1], data[2]) : std::nullopt;
    const std::uint8_t letter = size > 3 ? data[3] : 'R';
    CnetRequest request;
    // With knob bit 0x80 set, the raw byte 1 is used instead, so a station that does not match
    // gets tried.
    request.stationNo = station && !(knob & 0x80) ? *station : (size > 1 ? data[1] : 0);
    // Clearing bit 0x20 folds ASCII case, so 'r' (0x72) becomes 'R' (0x52) and both pick a read.
    switch (letter & ~0x20) {
        case 'R':
            request.command = knob & 0x40 ? CnetCommand::Rsb : CnetCommand::Rss;
            break;
        case 'W':
            request.command = knob & 0x40 ? CnetCommand::Wsb : CnetCommand::Wss;
            break;
        case 'X':
            request.command = CnetCommand::MonitorRegister;
            break;
        case 'Y':
            request.command = CnetCommand::MonitorExecute;
            break;
        default:
            // Any other letter picks a command by letter % 6, one of six values 0 to 5.
            request.command = static_cast<CnetCommand>(letter % 6);
    }
    request.devices = std::vector<std::string>{"%MW0", "%MB1", "%MD2", "%MK3"};
    // knob % 5 keeps 0 to 4 of the four devices.
    request.devices->resize(knob % 5);
    request.device = knob & 0x08 ? "%MB10" : "%MW10";
    request.count = size > 6 ? data[6] % 8 : 1;
    const auto reg = size > 5 ? parse_hex_pair(data[4], data[5]) : std::nullopt;
    request.regNo = reg ? *reg : knob;
    // A BCC is expected when the letter is lower case XOR knob bit 0x20 is set. For example, 'r'
    // with the bit clear expects one, and so does 'R' with the bit set.
    const bool expect_bcc = (letter >= 'a' && letter <= 'z') != ((knob & 0x20) != 0);
    const CnetExpectedReply expected = cnet_expected_reply(request, expect_bcc);
    auto reply = decode_cnet_reply(bytes, expected);
    if (reply) {
        // Bytes 1 to 3 are read below, so an accepted reply must have at least four bytes.
        check(size >= 4);
        check(!(reply->values && reply->nakCode));
        // Only a reply that answers the request is taken.
        check(parse_hex_pair(data[1], data[2]) == expected.station);
        check((data[3] & ~0x20) == expected.command);
        const auto etx = std::find(bytes.begin(), bytes.end(), kCnetEtx);
        check(etx != bytes.end());
        // The BCC is the two characters after ETX, computed over everything up to and including
        // ETX.
        if (expect_bcc) {
            const auto at = static_cast<std::size_t>(etx - bytes.begin());
            check(size >= at + 3 && cnet_bcc(bytes.first(at + 1)) ==
                                        std::string(reinterpret_cast<const char*>(data) + at + 1, 2));
        }
        if (reply->values) {
            check(!reply->values->empty() && data[0] == kCnetAck);
            for (const auto& block : *reply->values)
                check(block.size() % 2 == 0 && is_valid_utf8(block));
            // A read gives one block per expected block. A block of known byte size has twice as
            // many hex characters.
            if (expected.command == 'R') {
                check(reply->values->size() == expected.blockBytes.size());
                for (std::size_t i = 0; i < reply->values->size(); ++i)
                    if (expected.blockBytes[i])
                        check((*reply->values)[i].size() == 2 * *expected.blockBytes[i]);
            }
        }
        if (reply->nakCode) {
            check(data[0] == kCnetNak && reply->nakCode->size() == 4);
            // The NAK code is the four characters just before ETX.
            check(std::string_view(reinterpret_cast<const char*>(&*etx) - 4, 4) == *reply->nakCode);
            check(!cnet_nak_message(*reply->nakCode).empty());
        }
    } else {
        check(!cnet_error_text(reply.error()).empty());
    }

    // Each block takes 2 length characters plus its content, and a non-empty body takes 4 bytes
    // more, so the total cannot exceed the input.
    auto body = parse_cnet_read_body(bytes);
    if (body) {
        std::size_t total = 0;
        for (const auto& block : *body) total += 2 + block.size();
        check(total + (body->empty() ? 0 : 4) <= size);
    } else {
        check(body.error() == CnetError{CnetError::ResponseFormat{}});
    }

    if (auto decoded = decode_hex_text(text))
        check(decoded->size() * 2 == trim_unicode_white_space(text).size());

    // The slave's field readers walking the bytes as a request body.
    CnetCursor cursor{bytes};
    // At most 64 fields, stopping at the first bad length or short field. Each good field advances
    // the cursor by 2 plus its length.
    for (std::size_t turn = 0; cursor.left() > 0 && turn < 64; ++turn) {
        const std::size_t before = cursor.pos;
        auto n = read_hex_field(cursor);
        if (!n) break;
        auto field = take_field(cursor, *n);
        if (!field) break;
        check(is_valid_utf8(*field) && cursor.pos == before + 2 + *n);
    }

    check(is_valid_utf8(utf8_lossy(bytes)));
    const std::string prepared = cnet_prepare_text(text);
    if (is_valid_utf8(text)) check(is_valid_utf8(prepared));

    // Blocks cut from the input go out as a slave reply and come back as text.
    std::vector<std::vector<std::uint8_t>> blocks;
    // Each block starts with a length byte mod 9, clamped to what is left. For example, 0x0B at
    // the start of a 5-byte input gives min(2, 4) = 2 bytes. At most 16 blocks are cut.
    for (std::size_t pos = 0; pos < size && blocks.size() < 16;) {
        const std::size_t n = std::min<std::size_t>(data[pos] % 9, size - pos - 1);
        blocks.emplace_back(data + pos + 1, data + pos + 1 + n);
        pos += 1 + n;
    }
    const bool bcc = size > 0 && (data[0] & 1);
    CnetRequest read;
    read.stationNo = size > 1 ? data[1] : 0;
    // "%MK0" gives the expected reply no block sizes, so any length is taken.
    read.devices = std::vector<std::string>(blocks.size(), "%MK0");  // sizes not known
    auto back = decode_cnet_reply(build_rss_reply(read.stationNo, bcc, blocks),
                                  cnet_expected_reply(read, bcc));
    // The built reply must decode, carry values exactly when there are blocks, and return each
    // block as its hex text.
    check(back.ok());
    check(back->values.has_value() == !blocks.empty());
    if (back->values)
        for (std::size_t i = 0; i < blocks.size(); ++i)
            check((*back->values)[i] == to_hex(blocks[i]));

    // A request frame from the same bytes keeps its shape.
    std::vector<std::string> devices;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        devices.emplace_back(reinterpret_cast<const char*>(blocks[i].data()), blocks[i].size());
    // The request may be refused. When it is built, it starts with ENQ and ends with EOT, followed
    // by two BCC characters when bcc is set.
    auto frame = build_rss_request(size > 2 ? data[2] : 0, devices, bcc);
    if (frame) {
        check(frame->front() == kCnetEnq);
        check((*frame)[frame->size() - (bcc ? 3 : 1)] == kCnetEot);
    }
    return 0;
}
