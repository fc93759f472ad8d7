// Arbitrary bytes as Cnet replies, read bodies, request bodies for the field
// readers, data texts and device texts.
#include <cstddef>
#include <cstdint>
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

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto reply = decode_cnet_reply(bytes);
    if (reply) {
        check(size >= 4);
        check(!(reply->values && reply->nakCode));
        if (reply->values) {
            check(!reply->values->empty() && data[0] == kCnetAck);
            for (const auto& block : *reply->values)
                check(block.size() % 2 == 0 && is_valid_utf8(block));
        }
        if (reply->nakCode) {
            check(data[0] == kCnetNak && reply->nakCode->size() == 4);
            check(!cnet_nak_message(*reply->nakCode).empty());
        }
    } else {
        check(!cnet_error_text(reply.error()).empty());
    }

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
    for (std::size_t pos = 0; pos < size && blocks.size() < 16;) {
        const std::size_t n = std::min<std::size_t>(data[pos] % 9, size - pos - 1);
        blocks.emplace_back(data + pos + 1, data + pos + 1 + n);
        pos += 1 + n;
    }
    const bool bcc = size > 0 && (data[0] & 1);
    auto back = decode_cnet_reply(build_rss_reply(size > 1 ? data[1] : 0, bcc, blocks));
    check(back.ok());
    check(back->values.has_value() == !blocks.empty());
    if (back->values)
        for (std::size_t i = 0; i < blocks.size(); ++i)
            check((*back->values)[i] == to_hex(blocks[i]));

    // A request frame from the same bytes keeps its shape.
    std::vector<std::string> devices;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        devices.emplace_back(reinterpret_cast<const char*>(blocks[i].data()), blocks[i].size());
    auto frame = build_rss_request(size > 2 ? data[2] : 0, devices, bcc);
    if (frame) {
        check(frame->front() == kCnetEnq);
        check((*frame)[frame->size() - (bcc ? 3 : 1)] == kCnetEot);
    }
    return 0;
}
