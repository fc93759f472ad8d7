#include "wire/cnet/error.h"

#include "core/hex.h"

namespace ostrada {

namespace {

std::string hex2(std::uint8_t b) {
    return {hex_digit(b >> 4), hex_digit(b)};
}

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string cnet_error_text(const CnetError& error) {
    return std::visit(
        Overload{
            [](const CnetError::FrameTooShort& e) {
                return "프레임이 너무 짧습니다 (" + std::to_string(e.length) + " 바이트)";
            },
            [](const CnetError::UnexpectedHeader& e) {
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
        },
        error.kind);
}

}  // namespace ostrada
