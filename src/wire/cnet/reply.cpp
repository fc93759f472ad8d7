#include "wire/cnet/reply.h"

#include <algorithm>
#include <array>
#include <utility>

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

bool is_continuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

std::string missing(std::string_view command, std::string_view field) {
    return std::string(command) + ": " + std::string(field) + " 가 필요합니다";
}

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

CnetFrameResult cnet_request_frame(const CnetRequest& r, bool use_bcc) {
    const std::uint8_t station = r.stationNo;
    switch (r.command) {
        case CnetCommand::Rss:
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
    return fail(std::string("지원하지 않는 명령"));
}

std::string nak_code_text(std::string_view code) {
    for (const auto& [c, text] : kNakCodes)
        if (c == code) return std::string(text);
    return "알 수 없는 오류 (코드 " + std::string(code) + ")";
}

std::string cnet_nak_message(std::string_view code) {
    return "NAK " + std::string(code) + ": " + nak_code_text(code);
}

Result<std::vector<std::string>, CnetError> parse_cnet_read_body(
    std::span<const std::uint8_t> body) {
    if (!is_valid_utf8(body)) return fail(response_format());
    std::vector<std::string> blocks;
    if (body.size() < 4) return blocks;
    // Bytes 0 and 1 are the command type of a read reply or the monitor
    // number of a monitor reply; neither matters to the data.
    const auto count = parse_hex_pair(body[2], body[3]);
    if (!count) return fail(response_format());
    std::size_t pos = 4;
    for (unsigned i = 0; i < *count; ++i) {
        if (body.size() - pos < 2) return fail(response_format());
        const auto bytes = parse_hex_pair(body[pos], body[pos + 1]);
        if (!bytes) return fail(response_format());
        pos += 2;
        const std::size_t chars = 2 * std::size_t{*bytes};
        if (body.size() - pos < chars) return fail(response_format());
        const std::size_t end = pos + chars;
        // The block's text must not end inside a multi-byte character.
        if (end < body.size() && is_continuation(body[end])) return fail(response_format());
        blocks.emplace_back(reinterpret_cast<const char*>(body.data() + pos), chars);
        pos = end;
    }
    return blocks;
}

Result<CnetReply, CnetError> decode_cnet_reply(std::span<const std::uint8_t> reply) {
    const std::size_t n = reply.size();
    if (n < 4) return reply_error({CnetError::FrameTooShort{n}});
    // The station is read only to see that it is a number; any station is taken.
    if (!parse_hex_pair(reply[1], reply[2])) return reply_error(response_format());
    const std::uint8_t header = reply[0];
    const std::uint8_t command = reply[3];

    CnetReply out;
    if (header == kCnetAck) {
        const auto etx = std::find(reply.begin(), reply.end(), kCnetEtx);
        if (etx == reply.end()) return reply_error({CnetError::EtxNotFound{}});
        const auto etx_index = static_cast<std::size_t>(etx - reply.begin());
        if (etx_index < 4) return reply_error(response_format());
        if (command == 'R' || command == 'r' || command == 'Y' || command == 'y') {
            auto blocks = parse_cnet_read_body(reply.subspan(4, etx_index - 4));
            if (!blocks) return reply_error(response_format());
            if (!blocks->empty()) out.values = std::move(blocks).value();
        }
        return out;
    }
    if (header == kCnetNak) {
        if (n < 4 + kCnetNakCodeSize) return reply_error({CnetError::FrameTooShort{n}});
        const auto code = reply.subspan(4, kCnetNakCodeSize);
        if (!is_valid_utf8(code)) return reply_error(response_format());
        out.nakCode = std::string(reinterpret_cast<const char*>(code.data()), code.size());
        return out;
    }
    return reply_error({CnetError::UnexpectedHeader{header}});
}

}  // namespace ostrada
