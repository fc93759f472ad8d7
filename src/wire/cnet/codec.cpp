/*
 * Encodes and decodes the frames of a text serial protocol in which each frame is a head control
 * byte, a station number, a command letter, ASCII fields with hex counts, a terminator, and an
 * optional two-character checksum. Requests are built through FrameBuilder, which records the
 * first field that is too large but still writes the rest, so finish_request can refuse the whole
 * frame with a message naming the command. Replies are built with an empty name and call finish
 * directly, so they are never refused. The parsing helpers move a CnetCursor through a received
 * body, and the two length functions tell a reader when a gathered frame is complete.
 */
#include "wire/cnet/codec.h"

#include <algorithm>

#include "wire/cnet/text.h"
#include "core/hex.h"

namespace ostrada {

namespace {

std::optional<std::uint8_t> hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

// The BCC bit is ORed into the command letter; cnet_request_length checks for a lowercase letter
// to detect the checksum.
std::uint8_t letter(char upper, bool bcc) {
    return static_cast<std::uint8_t>(upper | (bcc ? kCnetBccLetterBit : 0));
}

// One frame under construction; `refusal` holds the first field that cannot
// be framed, prefixed with the command's name.
class FrameBuilder {
  public:
    FrameBuilder(std::uint8_t head, std::uint8_t station, std::uint8_t command,
                 std::string_view name)
        : name_(name) {
        out_.push_back(head);
        // The station goes through the same count encoding, so it is at least two hex digits.
        put(cnet_count_field(station));
        out_.push_back(command);
    }

    void put(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
    void put_byte(std::uint8_t b) { out_.push_back(b); }

    void count(std::size_t value, std::string_view what) {
        // Only the first oversized field is kept, because refusal_ is only set while it is still
        // empty; the field is written anyway so the builder stays in a usable state.
        if (value > kCnetMaxCountField && refusal_.empty())
            refusal_ = std::string(name_) + ": " + std::string(what) + " 는 최대 " +
                       std::to_string(kCnetMaxCountField) + "입니다 (" + std::to_string(value) +
                       ")";
        put(cnet_count_field(value));
    }

    void block_count(std::size_t devices) {
        if (devices > kCnetMaxCountField && refusal_.empty())
            refusal_ = std::string(name_) + ": devices 는 최대 " +
                       std::to_string(kCnetMaxCountField) + "개입니다 (" + std::to_string(devices) +
                       "개)";
        put(cnet_count_field(devices));
    }

    void named_device(std::string_view device) {
        // The length is measured after cnet_prepare_text, so it counts the bytes actually framed,
        // not the caller's characters.
        const std::string name = cnet_prepare_text(device);
        if (name.size() > kCnetMaxCountField && refusal_.empty())
            refusal_ = std::string(name_) + ": 디바이스 이름은 최대 " +
                       std::to_string(kCnetMaxCountField) + "바이트입니다 (" +
                       std::to_string(name.size()) + " 바이트)";
        put(cnet_count_field(name.size()));
        put(name);
    }

    // The checksum is taken over every byte so far, head and terminator included, and is appended
    // after the terminator.
    std::vector<std::uint8_t> finish(std::uint8_t terminator, bool bcc) && {
        out_.push_back(terminator);
        if (bcc) put(cnet_bcc(out_));
        return std::move(out_);
    }

    // When a field was refused, the frame is thrown away and only the message comes back.
    CnetFrameResult finish_request(bool bcc) && {
        if (!refusal_.empty()) return fail(std::move(refusal_));
        return std::move(*this).finish(kCnetEot, bcc);
    }

  private:
    std::string_view name_;
    std::vector<std::uint8_t> out_;
    std::string refusal_;
};

void rss_body(FrameBuilder& f, const std::vector<std::string>& devices) {
    f.put("SS");
    f.block_count(devices.size());
    for (const auto& d : devices) f.named_device(d);
}

void rsb_body(FrameBuilder& f, std::string_view device, std::uint16_t count) {
    f.put("SB");
    f.named_device(device);
    f.count(count, "count");
}

}  // namespace

// Digits are produced lowest first and then reversed, and a single digit is padded to two: 5 gives
// "05", 26 gives "1A", and 419 gives three digits.
std::string cnet_count_field(std::size_t value) {
    std::string out;
    do {
        out.push_back(hex_digit(static_cast<unsigned>(value & 0x0F)));
        value >>= 4;
    } while (value != 0);
    if (out.size() < 2) out.push_back('0');
    std::reverse(out.begin(), out.end());
    return out;
}

// The sum wraps at 256 and is written as two hex digits: 0x05, 0x30 and 0x31 add up to 0x66, which
// gives "66".
std::string cnet_bcc(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    return {hex_digit(sum >> 4), hex_digit(sum)};
}

// The second character is checked first, so an invalid low digit fails even after '+'. A leading
// '+' makes the high nibble zero: '+' and '7' give 7.
std::optional<std::uint8_t> parse_hex_pair(std::uint8_t first, std::uint8_t second) {
    const auto low = hex_value(second);
    if (!low) return std::nullopt;
    if (first == '+') return low;
    const auto high = hex_value(first);
    if (!high) return std::nullopt;
    return static_cast<std::uint8_t>(*high * 16 + *low);
}

CnetFrameResult build_rss_request(std::uint8_t station, const std::vector<std::string>& devices,
                                  bool bcc) {
    FrameBuilder f(kCnetEnq, station, letter('R', bcc), "rss");
    rss_body(f, devices);
    return std::move(f).finish_request(bcc);
}

CnetFrameResult build_rsb_request(std::uint8_t station, std::string_view device,
                                  std::uint16_t count, bool bcc) {
    FrameBuilder f(kCnetEnq, station, letter('R', bcc), "rsb");
    rsb_body(f, device, count);
    return std::move(f).finish_request(bcc);
}

CnetFrameResult build_wss_request(std::uint8_t station, const std::vector<std::string>& devices,
                                  const std::vector<std::string>& values, bool bcc) {
    FrameBuilder f(kCnetEnq, station, letter('W', bcc), "wss");
    f.put("SS");
    f.block_count(devices.size());
    // Devices and values are paired only up to the shorter list.
    const std::size_t blocks = std::min(devices.size(), values.size());
    for (std::size_t i = 0; i < blocks; ++i) {
        f.named_device(devices[i]);
        f.put(cnet_prepare_text(values[i]));
    }
    return std::move(f).finish_request(bcc);
}

CnetFrameResult build_wsb_request(std::uint8_t station, std::string_view device,
                                  std::uint16_t count, const std::vector<std::string>& values,
                                  bool bcc) {
    FrameBuilder f(kCnetEnq, station, letter('W', bcc), "wsb");
    // The block write reuses the read's device and count fields, then follows them with the
    // values.
    rsb_body(f, device, count);
    for (const auto& v : values) f.put(cnet_prepare_text(v));
    return std::move(f).finish_request(bcc);
}

CnetFrameResult build_monitor_register(std::uint8_t station, std::uint8_t reg_no, bool block_mode,
                                       const std::vector<std::string>& devices,
                                       std::string_view device, std::uint16_t count, bool bcc) {
    FrameBuilder f(kCnetEnq, station, letter('X', bcc), "monitorRegister");
    // The register number is framed as a count field, at least two hex digits.
    f.put(cnet_count_field(reg_no));
    // The registered read is a command of its own inside the frame, always
    // upper case: only the outer letter asks for the BCC.
    f.put_byte('R');
    if (block_mode)
        rsb_body(f, device, count);
    else
        rss_body(f, devices);
    return std::move(f).finish_request(bcc);
}

std::vector<std::uint8_t> build_monitor_execute(std::uint8_t station, std::uint8_t reg_no,
                                                bool bcc) {
    FrameBuilder f(kCnetEnq, station, letter('Y', bcc), "monitorExecute");
    f.put(cnet_count_field(reg_no));
    return std::move(f).finish(kCnetEot, bcc);
}

std::vector<std::uint8_t> build_rss_reply(std::uint8_t station, bool bcc,
                                          const std::vector<std::vector<std::uint8_t>>& blocks) {
    FrameBuilder f(kCnetAck, station, letter('R', bcc), "");
    f.put("SS");
    f.put(cnet_count_field(blocks.size()));
    for (const auto& b : blocks) {
        f.put(cnet_count_field(b.size()));
        f.put(to_hex(b));
    }
    return std::move(f).finish(kCnetEtx, bcc);
}

std::vector<std::uint8_t> build_rsb_reply(std::uint8_t station, bool bcc,
                                          std::span<const std::uint8_t> data) {
    FrameBuilder f(kCnetAck, station, letter('R', bcc), "");
    // A block reply always holds exactly one block, so its block count is the fixed 01.
    f.put("SB01");
    f.put(cnet_count_field(data.size()));
    f.put(to_hex(data));
    return std::move(f).finish(kCnetEtx, bcc);
}

std::vector<std::uint8_t> build_write_ack(std::uint8_t station, bool bcc, bool block_mode) {
    FrameBuilder f(kCnetAck, station, letter('W', bcc), "");
    f.put(block_mode ? "SB" : "SS");
    return std::move(f).finish(kCnetEtx, bcc);
}

std::vector<std::uint8_t> build_nak_reply(std::uint8_t station, std::uint8_t command,
                                          std::string_view field, bool bcc,
                                          std::string_view code) {
    FrameBuilder f(kCnetNak, station, command, "");
    f.put(field);
    // A shorter code is padded on the left with zeros; a longer one is written as it is.
    if (code.size() < kCnetNakCodeSize) f.put(std::string(kCnetNakCodeSize - code.size(), '0'));
    f.put(code);
    return std::move(f).finish(kCnetEtx, bcc);
}

std::optional<std::vector<std::uint8_t>> decode_hex_text(std::string_view text) {
    const std::string_view t = trim_unicode_white_space(text);
    // Empty text after trimming yields an empty vector, not nullopt.
    if (t.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(t.size() / 2);
    for (std::size_t i = 0; i < t.size(); i += 2) {
        const auto v =
            parse_hex_pair(static_cast<std::uint8_t>(t[i]), static_cast<std::uint8_t>(t[i + 1]));
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

Result<std::uint8_t, CnetError> read_hex_field(CnetCursor& cursor) {
    if (cursor.left() < 2) return fail(CnetError{CnetError::RequestFormat{}});
    const auto v = parse_hex_pair(cursor.body[cursor.pos], cursor.body[cursor.pos + 1]);
    // The cursor moves past both characters even when they are not valid hex.
    cursor.pos += 2;
    if (!v) return fail(CnetError{CnetError::RequestFormat{}});
    return *v;
}

Result<std::string, CnetError> take_field(CnetCursor& cursor, std::size_t n) {
    if (cursor.left() < n) return fail(CnetError{CnetError::RequestFormat{}});
    // Bytes that are not valid UTF-8 are replaced rather than rejected, so this only fails when
    // too few bytes are left.
    std::string text = utf8_lossy(cursor.body.subspan(cursor.pos, n));
    cursor.pos += n;
    return text;
}

std::optional<std::size_t> cnet_reply_length(std::span<const std::uint8_t> gathered, bool bcc) {
    const auto etx = std::find(gathered.begin(), gathered.end(), kCnetEtx);
    if (etx == gathered.end()) return std::nullopt;
    // The first ETX ends the frame: with ETX at index 10, the frame is 11 bytes long, plus
    // kCnetBccSize when a checksum follows.
    return static_cast<std::size_t>(etx - gathered.begin()) + 1 + (bcc ? kCnetBccSize : 0);
}

std::optional<std::size_t> cnet_request_length(std::span<const std::uint8_t> gathered) {
    constexpr std::size_t kLetterAt = 3;  // ENQ, two station characters
    const auto eot = std::find(gathered.begin(), gathered.end(), kCnetEot);
    if (eot == gathered.end()) return std::nullopt;
    const auto at = static_cast<std::size_t>(eot - gathered.begin());
    // A request whose EOT comes at or before the letter position is treated as having no checksum.
    const bool bcc = at > kLetterAt && gathered[kLetterAt] >= 'a' && gathered[kLetterAt] <= 'z';
    return at + 1 + (bcc ? kCnetBccSize : 0);
}

}  // namespace ostrada
