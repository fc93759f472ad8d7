/*
 * Turns a CnetRequest into a request frame and into a CnetExpectedReply, then checks a received
 * reply against that expectation. Both should come from the same request and BCC flag.
 * decode_cnet_reply checks, in order, the header, the ETX, the BCC, the station and the letter. It
 * then hands a NAK to decode_nak and otherwise checks the type or register number. After that, a
 * monitor execute's data goes to monitor_blocks and a read's data goes to parse_cnet_read_body.
 * NAK codes are mapped to Korean explanations.
 */
#include "wire/cnet/reply.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/hex.h"
#include "wire/cnet/device.h"
#include "wire/cnet/text.h"

namespace ostrada {

namespace {

CnetError response_format() {
    return CnetError{CnetError::ResponseFormat{}};
}

// Out of line: GCC 12 sees the moved-from text of an inlined error as
// maybe uninitialised and warns under the sanitizers.
[[gnu::noinline]] Result<CnetReply, CnetError> reply_error(CnetError e) {
    return fail(std::move(e));
}

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// For example, missing("rsb", "count") gives "rsb: count" followed by the Korean "is required"
// text.
std::string missing(std::string_view command, std::string_view field) {
    return std::string(command) + ": " + std::string(field) + " 가 필요합니다";
}

// The array's size of 13 must match the number of entries; nak_code_text searches it linearly.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kNakCodes{{
    {"0003", "블록 수 초과 (최대 16)"},
    {"0004", "변수 길이 초과 (최대 16자)"},
    {"0007", "데이터 타입 오류"},
    {"0011", "데이터 오류 — 프레임 형식을 확인하세요"},
    {"0090", "모니터 실행 오류 — 등록되지 않은 번호"},
    {"0190", "모니터 등록 번호 범위 초과"},
    {"0290", "모니터 등록 형식 오류"},
    {"1132", "디바이스 타입 오류"},
    {"1232", "데이터 크기 오류 (연속 읽기/쓰기 60워드 초과)"},
    {"1234", "여분 프레임 존재"},
    {"1332", "블록 간 데이터 타입 불일치"},
    {"1432", "변수명에 허용되지 않는 문자 포함"},
    {"7132", "요청 영역 범위 초과"},
}};

}  // namespace

// Each command first checks its required optional fields and fails with text naming the first one
// missing. Only then does it call the codec builder, which can fail on its own count-field limits.
CnetFrameResult cnet_request_frame(const CnetRequest& r, bool use_bcc) {
    const std::uint8_t station = r.stationNo;
    switch (r.command) {
        case CnetCommand::Rss:
            // An empty device list is refused like a missing one.
            if (!r.devices || r.devices->empty()) return fail(missing("rss", "devices"));
            return build_rss_request(station, *r.devices, use_bcc);
        case CnetCommand::Rsb:
            if (!r.device) return fail(missing("rsb", "device"));
            if (!r.count) return fail(missing("rsb", "count"));
            return build_rsb_request(station, *r.device, *r.count, use_bcc);
        case CnetCommand::Wss:
            if (!r.devices || r.devices->empty()) return fail(missing("wss", "devices"));
            if (!r.values) return fail(missing("wss", "values"));
            return build_wss_request(station, *r.devices, *r.values, use_bcc);
        case CnetCommand::Wsb:
            if (!r.device) return fail(missing("wsb", "device"));
            if (!r.count) return fail(missing("wsb", "count"));
            if (!r.values) return fail(missing("wsb", "values"));
            return build_wsb_request(station, *r.device, *r.count, *r.values, use_bcc);
        case CnetCommand::MonitorRegister: {
            if (!r.regNo) return fail(missing("monitorRegister", "regNo"));
            // A register with no device list gets this empty static list. The mode defaults to Rss
            // and the count to 1.
            static const std::vector<std::string> kNoDevices;
            const bool block_mode = r.registerMode.value_or(RegisterMode::Rss) == RegisterMode::Rsb;
            return build_monitor_register(
                station, *r.regNo, block_mode, r.devices ? *r.devices : kNoDevices,
                r.device ? std::string_view(*r.device) : std::string_view(), r.count.value_or(1),
                use_bcc);
        }
        case CnetCommand::MonitorExecute:
            if (!r.regNo) return fail(missing("monitorExecute", "regNo"));
            return build_monitor_execute(station, *r.regNo, use_bcc);
    }
    // Reached only by a command value outside the enumerators.
    return fail(std::string("지원하지 않는 명령"));
}

std::string nak_code_text(std::string_view code) {
    for (const auto& [c, text] : kNakCodes)
        if (c == code) return std::string(text);
    // An unlisted code still produces text, and that text contains the code.
    return "알 수 없는 오류 (코드 " + std::string(code) + ")";
}

std::string cnet_nak_message(std::string_view code) {
    // For example, "0011" gives "NAK 0011: " followed by the table's text for 0011.
    return "NAK " + std::string(code) + ": " + nak_code_text(code);
}

Result<std::vector<std::string>, CnetError> parse_cnet_read_body(
    std::span<const std::uint8_t> body) {
    // Invalid UTF-8 anywhere fails the whole body before any field is read.
    if (!is_valid_utf8(body)) return fail(response_format());
    std::vector<std::string> blocks;
    // A body too short to hold a block count yields no blocks rather than an error.
    if (body.size() < 4) return blocks;
    // Bytes 0 and 1 are the command type of a read reply or the monitor
    // number of a monitor reply; neither matters to the data.
    const auto count = parse_hex_pair(body[2], body[3]);
    if (!count) return fail(response_format());
    std::size_t pos = 4;
    for (unsigned i = 0; i < *count; ++i) {
        // pos never passes body.size(), so this subtraction cannot wrap.
        if (body.size() - pos < 2) return fail(response_format());
        const auto bytes = parse_hex_pair(body[pos], body[pos + 1]);
        if (!bytes) return fail(response_format());
        pos += 2;
        // A block's byte count is written in hex and each byte takes two characters, so "02" means
        // four characters.
        const std::size_t chars = 2 * std::size_t{*bytes};
        if (body.size() - pos < chars) return fail(response_format());
        const std::size_t end = pos + chars;
        // The block's text must not end inside a multi-byte character.
        if (end < body.size() && is_continuation(body[end])) return fail(response_format());
        // Blocks stay hex text. Characters after the last counted block are not checked here.
        blocks.emplace_back(reinterpret_cast<const char*>(body.data() + pos), chars);
        pos = end;
    }
    return blocks;
}

namespace {

// The bytes one element of a device takes on the wire; nothing for a text
// that is not a device.
std::optional<std::size_t> element_bytes(std::string_view device) {
    const auto d = parse_cnet_device(device);
    if (!d) return std::nullopt;
    // For example, "%MD10" gives 4 bytes per element and "%MX3" gives 1.
    switch (d->sizeType) {
        case 'D':
            return 4;
        case 'L':
            return 8;
        case 'W':
            return 2;
        default:
            return 1;  // X and B
    }
}

std::string text_of(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Two received characters as the operator reads them: as they are when
// printable, else their byte values.
std::string shown(std::span<const std::uint8_t> two) {
    // Any byte outside 0x20 to 0x7E makes the whole pair show as "0x" followed by to_hex of both
    // bytes.
    for (std::uint8_t b : two)
        if (b < 0x20 || b > 0x7E) return "0x" + to_hex(two);
    return text_of(two);
}

bool is_hex_digit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::uint8_t upper(std::uint8_t c) {
    // Only a-z lose the 0x20 bit, so 'r' becomes 'R' while digits and upper-case letters stay as
    // they are.
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c & ~kCnetBccLetterBit) : c;
}

// Blocks after a block count, ending exactly at the end of `body`, or nothing.
std::optional<std::vector<std::string>> exact_blocks(std::span<const std::uint8_t> body,
                                                     bool counted) {
    // Without a count, the body is taken as exactly one block. For "0102AB12", the counted reading
    // gives one block "AB12" ending at 8, which is exact. The uncounted reading takes "02" as one
    // block ending at 4, which is not exact.
    std::size_t blocks = 1, pos = 0;
    if (counted) {
        if (body.size() < 2) return std::nullopt;
        const auto n = parse_hex_pair(body[0], body[1]);
        if (!n) return std::nullopt;
        blocks = *n;
        pos = 2;
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < blocks; ++i) {
        if (body.size() - pos < 2) return std::nullopt;
        const auto bytes = parse_hex_pair(body[pos], body[pos + 1]);
        if (!bytes) return std::nullopt;
        pos += 2;
        const std::size_t chars = 2 * std::size_t{*bytes};
        if (body.size() - pos < chars) return std::nullopt;
        out.push_back(text_of(body.subspan(pos, chars)));
        pos += chars;
    }
    // Requiring an exact end is what lets monitor_blocks tell the two forms apart.
    if (pos != body.size()) return std::nullopt;
    return out;
}

// A monitor execute's data: the registered read's reply, which public
// sources give both with its block count and without it (one block). The
// lengths tell the two apart; a body that fits neither exactly is read by
// the counted rule, trailing characters ignored.
Result<std::vector<std::string>, CnetError> monitor_blocks(std::span<const std::uint8_t> body) {
    if (!is_valid_utf8(body)) return fail(response_format());
    if (auto counted = exact_blocks(body, true)) return std::move(*counted);
    if (auto single = exact_blocks(body, false)) return std::move(*single);
    // parse_cnet_read_body skips two leading type characters, so two placeholders go in front.
    // That function tolerates trailing characters.
    std::vector<std::uint8_t> typed{'Y', 'Y'};
    typed.insert(typed.end(), body.begin(), body.end());
    return parse_cnet_read_body(typed);
}

// The command type must be the request's; a register number is a number,
// which a device may write with lower-case digits.
std::optional<CnetError> wrong_type(std::span<const std::uint8_t> type,
                                    const CnetExpectedReply& expected) {
    // For X and Y, the values are compared as hex numbers, so "0a" matches "0A"; other types must
    // match as exact text. Callers pass exactly two bytes.
    if ((expected.command == 'X' || expected.command == 'Y') && expected.type.size() == 2) {
        const auto got = parse_hex_pair(type[0], type[1]);
        const auto want = parse_hex_pair(static_cast<std::uint8_t>(expected.type[0]),
                                         static_cast<std::uint8_t>(expected.type[1]));
        // got must parse; an unparsable received pair never counts as a match.
        if (got && got == want) return std::nullopt;
        return CnetError{CnetError::RegisterMismatch{shown(type), expected.type}};
    }
    if (text_of(type) == expected.type) return std::nullopt;
    return CnetError{CnetError::TypeMismatch{shown(type), expected.type}};
}

Result<CnetReply, CnetError> decode_nak(std::span<const std::uint8_t> reply, std::size_t etx,
                                        const CnetExpectedReply& expected) {
    // With no type field, NAK, "01", 'r' and "0011" put the ETX at 8; adding a type such as "SS"
    // moves it to 10.
    constexpr std::size_t kShortEtx = 4 + kCnetNakCodeSize;  // NAK, station, letter, code
    constexpr std::size_t kFullEtx = kShortEtx + 2;          // and the type or register number
    if (etx != kShortEtx && etx != kFullEtx) return reply_error({CnetError::NakFormat{}});
    if (etx == kFullEtx) {
        if (auto wrong = wrong_type(reply.subspan(4, 2), expected)) return reply_error(*wrong);
    }
    // In both forms the code is the four characters just before the ETX.
    const auto code = reply.subspan(etx - kCnetNakCodeSize, kCnetNakCodeSize);
    if (!std::all_of(code.begin(), code.end(), is_hex_digit))
        return reply_error({CnetError::NakFormat{}});
    CnetReply out;
    out.nakCode = text_of(code);
    return out;
}

}  // namespace

// blockBytes has one entry per requested block. An entry is empty when its device text does not
// parse, which later skips the length check for that block.
CnetExpectedReply cnet_expected_reply(const CnetRequest& r, bool use_bcc) {
    CnetExpectedReply e;
    e.station = r.stationNo;
    e.bcc = use_bcc;
    static const std::vector<std::string> kNone;
    switch (r.command) {
        case CnetCommand::Rss:
            e.command = 'R';
            e.type = "SS";
            for (const auto& d : r.devices.value_or(kNone)) e.blockBytes.push_back(element_bytes(d));
            break;
        case CnetCommand::Rsb: {
            e.command = 'R';
            e.type = "SB";
            auto size = element_bytes(r.device.value_or(""));
            // For example, "%MW0" with a count of 10 expects 20 bytes. A missing count gives 0.
            if (size) *size *= r.count.value_or(0);
            e.blockBytes.push_back(size);
            break;
        }
        case CnetCommand::Wss:
        case CnetCommand::Wsb:
            e.command = 'W';
            e.type = r.command == CnetCommand::Wss ? "SS" : "SB";
            break;
        case CnetCommand::MonitorRegister:
        case CnetCommand::MonitorExecute:
            e.command = r.command == CnetCommand::MonitorRegister ? 'X' : 'Y';
            // For example, register 5 expects "05".
            e.type = cnet_count_field(r.regNo.value_or(0));
            break;
    }
    return e;
}

Result<CnetReply, CnetError> decode_cnet_reply(std::span<const std::uint8_t> reply,
                                               const CnetExpectedReply& expected) {
    const std::size_t n = reply.size();
    // Four bytes cover the header, two station characters and the letter.
    if (n < 4) return reply_error({CnetError::FrameTooShort{n}});
    const auto station = parse_hex_pair(reply[1], reply[2]);
    if (!station) return reply_error(response_format());
    const std::uint8_t header = reply[0];
    const std::uint8_t command = reply[3];
    if (header != kCnetAck && header != kCnetNak)
        return reply_error({CnetError::UnexpectedHeader{header}});
    // A NAK also needs room for its four-character code.
    if (header == kCnetNak && n < 4 + kCnetNakCodeSize)
        return reply_error({CnetError::FrameTooShort{n}});

    // The first ETX ends the frame; any bytes past it other than the BCC are ignored.
    const auto etx_at = std::find(reply.begin(), reply.end(), kCnetEtx);
    if (etx_at == reply.end()) return reply_error({CnetError::EtxNotFound{}});
    const auto etx = static_cast<std::size_t>(etx_at - reply.begin());
    // An ETX inside the first four bytes leaves no room for a body.
    if (etx < 4) return reply_error(response_format());

    // The frame's integrity first: a damaged byte must not read as another
    // station's or another command's reply.
    if (expected.bcc) {
        // etx is below n, so n - etx - 1 counts the bytes after the ETX without wrapping.
        if (n - etx - 1 < kCnetBccSize) return reply_error({CnetError::BccMissing{}});
        const auto got = reply.subspan(etx + 1, kCnetBccSize);
        // The BCC covers everything from the header through the ETX, ETX included.
        const std::string computed = cnet_bcc(reply.first(etx + 1));
        if (text_of(got) != computed)
            return reply_error({CnetError::BccMismatch{shown(got), computed}});
    }
    if (*station != expected.station)
        return reply_error({CnetError::StationMismatch{*station, expected.station}});
    // Only the letter's case tells the BCC; the command is the same in either.
    if (upper(command) != expected.command)
        return reply_error({CnetError::CommandMismatch{
            command, static_cast<std::uint8_t>(expected.command |
                                               (expected.bcc ? kCnetBccLetterBit : 0))}});

    // A NAK has by now passed the BCC, station and letter checks.
    if (header == kCnetNak) return decode_nak(reply, etx, expected);

    // The body is everything between the letter and the ETX.
    const auto body = reply.subspan(4, etx - 4);
    if (body.size() < 2) return reply_error(response_format());
    if (auto wrong = wrong_type(body.first(2), expected)) return reply_error(*wrong);

    CnetReply out;
    if (expected.command == 'Y') {
        // Monitor data follows the two-character register number.
        auto blocks = monitor_blocks(body.subspan(2));
        if (!blocks) return reply_error(response_format());
        if (!blocks->empty()) out.values = std::move(blocks).value();
        return out;
    }
    // Writes and monitor registers carry nothing the caller needs beyond the checks already made.
    if (expected.command != 'R') return out;

    if (body.size() < 4) return reply_error(response_format());
    const auto count = parse_hex_pair(body[2], body[3]);
    if (!count) return reply_error(response_format());
    // The count is compared before the body is parsed, so a wrong count is reported as itself and
    // not as a format error.
    if (*count != expected.blockBytes.size())
        return reply_error({CnetError::BlockCountMismatch{*count, expected.blockBytes.size()}});
    auto blocks = parse_cnet_read_body(body);
    if (!blocks) return reply_error(response_format());
    for (std::size_t i = 0; i < blocks->size(); ++i) {
        // Two characters make one byte.
        const std::size_t got = (*blocks)[i].size() / 2;
        const auto& want = expected.blockBytes[i];
        // An empty expectation, meaning an unparsable device, skips the length check for that
        // block.
        if (want && got != *want)
            return reply_error({CnetError::DataLengthMismatch{i + 1, got, *want}});
    }
    // values stays unset when the reply holds no blocks.
    if (!blocks->empty()) out.values = std::move(blocks).value();
    return out;
}

}  // namespace ostrada
