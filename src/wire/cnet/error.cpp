/*
 * Renders a CnetError as Korean operator-facing message text by visiting its variant with one
 * lambda per alternative. Bytes such as station numbers and header bytes appear as two upper-case
 * hex digits, and command letters appear as characters when printable. std::visit needs a handler
 * for every alternative, so a kind added to CnetError without a lambda here fails to compile.
 */
#include "wire/cnet/error.h"

#include "core/hex.h"

namespace ostrada {

namespace {

// The high nibble comes first, so 0x0A renders as "0A".
std::string hex2(std::uint8_t b) {
    return {hex_digit(b >> 4), hex_digit(b)};
}

// A received command letter as itself when it is printable, else as 0x{:02X}.
std::string letter_text(std::uint8_t b) {
    // The range 0x21 to 0x7E leaves out space, control bytes and DEL, so ENQ (0x05) renders as
    // "0x05" rather than as an invisible character.
    if (b >= 0x21 && b <= 0x7E) return std::string(1, static_cast<char>(b));
    return "0x" + hex2(b);
}

// Inherits every lambda's call operator into one type, so overload resolution picks the lambda
// whose parameter matches the active alternative.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// This deduction guide lets Overload{...} deduce the lambda types without naming them.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string cnet_error_text(const CnetError& error) {
    return std::visit(
        Overload{
            [](const CnetError::FrameTooShort& e) {
                // The length is the number of bytes actually received.
                return "프레임이 너무 짧습니다 (" + std::to_string(e.length) + " 바이트)";
            },
            [](const CnetError::UnexpectedHeader& e) {
                // The byte that stood where ACK or NAK was expected.
                return "예상치 못한 헤더 바이트 0x" + hex2(e.byte);
            },
            [](const CnetError::EtxNotFound&) { return std::string("ETX 를 찾을 수 없습니다"); },
            [](const CnetError::EotNotFound&) { return std::string("EOT 를 찾을 수 없습니다"); },
            [](const CnetError::ResponseFormat&) { return std::string("응답 형식 오류"); },
            [](const CnetError::RequestFormat&) { return std::string("요청 형식 오류"); },
            [](const CnetError::UnknownCommand& e) {
                return "알 수 없는 명령어 0x" + hex2(e.letter);
            },
            [](const CnetError::InvalidDevice& e) { return "디바이스 표기 오류: " + e.device; },
            [](const CnetError::StationMismatch& e) {
                // Both station numbers appear in hex, the received one first and then the
                // requested one.
                return "응답의 국번이 요청과 다릅니다 (수신 " + hex2(e.received) + ", 요청 " +
                       hex2(e.expected) + ")";
            },
            [](const CnetError::CommandMismatch& e) {
                // Letters go through letter_text, so an unprintable received letter still shows as
                // hex.
                return "응답의 명령어가 요청과 다릅니다 (수신 " + letter_text(e.received) +
                       ", 요청 " + letter_text(e.expected) + ")";
            },
            [](const CnetError::TypeMismatch& e) {
                // The strings are inserted as given; the reply decoder already supplies them in
                // printable form.
                return "응답의 명령 타입이 요청과 다릅니다 (수신 " + e.received + ", 요청 " +
                       e.expected + ")";
            },
            [](const CnetError::RegisterMismatch& e) {
                return "응답의 모니터 번호가 요청과 다릅니다 (수신 " + e.received + ", 요청 " +
                       e.expected + ")";
            },
            [](const CnetError::BlockCountMismatch& e) {
                return "응답의 블록 수가 요청과 다릅니다 (수신 " + std::to_string(e.received) +
                       ", 요청 " + std::to_string(e.expected) + ")";
            },
            [](const CnetError::DataLengthMismatch& e) {
                // Block numbers count from 1 and lengths are in bytes, matching what
                // DataLengthMismatch carries.
                return "응답 블록 " + std::to_string(e.block) +
                       "의 데이터 길이가 디바이스 크기와 다릅니다 (수신 " +
                       std::to_string(e.received) + " 바이트, 기대 " + std::to_string(e.expected) +
                       " 바이트)";
            },
            [](const CnetError::BccMismatch& e) {
                // Both BCC texts appear as they stood on the wire.
                return "BCC 오류 (수신 " + e.received + ", 계산 " + e.computed + ")";
            },
            [](const CnetError::BccMissing&) { return std::string("BCC 를 찾을 수 없습니다"); },
            [](const CnetError::NakFormat&) { return std::string("NAK 형식 오류"); },
        },
        error.kind);
}

}  // namespace ostrada
