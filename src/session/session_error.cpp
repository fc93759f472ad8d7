/*
 * Gives each session error kind a fixed display template and fills the template's single "{}" slot
 * with the error's payload. The helpers at the end turn transport IoErrors into session errors and
 * add the host or port to the text.
 */
#include "session/session_error.h"

#include <string_view>

namespace ostrada {

namespace {

std::string_view template_of(SessionError::Kind k) {
    using K = SessionError::Kind;
    switch (k) {
        case K::NotConnected: return "세션이 연결되어 있지 않습니다: {}";
        case K::NotMaster: return "이 세션은 마스터/클라이언트 모드가 아닙니다";
        case K::NotSimulator: return "이 세션은 시뮬레이터(슬레이브/서버) 모드가 아닙니다";
        case K::KindMismatch: return "세션 종류가 요청과 일치하지 않습니다";
        case K::Timeout: return "응답 시간이 초과되었습니다";
        case K::SerialOpen: return "시리얼 포트를 열 수 없습니다: {}";
        case K::Network: return "네트워크 연결 실패: {}";
        case K::Io: return "입출력 오류: {}";
        case K::Protocol: return "프로토콜 오류: {}";
        case K::InvalidRequest: return "잘못된 요청: {}";
        case K::File: return "파일 오류: {}";
        case K::Other: return "{}";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to Kind; the
    // payload is then shown alone.
    return "{}";
}

}  // namespace

std::string SessionError::display() const {
    std::string_view t = template_of(kind_);
    auto at = t.find("{}");
    // Kinds whose template has no slot, such as NotMaster or Timeout, show their fixed text, and
    // any payload is not shown.
    if (at == std::string_view::npos) return std::string(t);
    std::string out;
    out.reserve(t.size() + payload_.size());
    out.append(t.substr(0, at));
    out.append(payload_);
    // at + 2 skips the two placeholder characters. Only the first "{}" is replaced, and the
    // payload is appended as it is, so a "{}" inside it stays literal.
    out.append(t.substr(at + 2));
    return out;
}

SessionError io_error_to_session_error(IoError e) {
    // Both kinds become Timeout, and the IoError's message is dropped; every other kind keeps its
    // message as an Io payload.
    if (e.kind == IoError::Kind::WouldBlock || e.kind == IoError::Kind::TimedOut) {
        return SessionError::timeout();
    }
    return SessionError::io(std::move(e.message));
}

SessionError serial_open_error(const std::string& port, const IoError& e) {
    return SessionError::serial_open(port + " (" + e.message + ")");
}

SessionError network_error(const std::string& host, std::uint16_t port, const IoError& e) {
    return SessionError::network(host + ":" + std::to_string(port) + " (" + e.message + ")");
}

}  // namespace ostrada
