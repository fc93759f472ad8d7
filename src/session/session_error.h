#pragma once
// The one error type of sessions and of the session commands. Each kind has a
// fixed Korean display text; the text is all that ever leaves the back end.
#include <cstdint>
#include <string>

#include "core/result.h"
#include "transport/io_error.h"

namespace ostrada {

class SessionError {
public:
    enum class Kind {
        NotConnected = 0,
        NotMaster,
        NotSimulator,
        KindMismatch,
        Timeout,
        SerialOpen,
        Network,
        Io,
        Protocol,
        InvalidRequest,
        File,
        Other,
    };

    static SessionError not_connected(std::string session_id) { return {Kind::NotConnected, std::move(session_id)}; }
    static SessionError not_master() { return {Kind::NotMaster, {}}; }
    static SessionError not_simulator() { return {Kind::NotSimulator, {}}; }
    static SessionError kind_mismatch() { return {Kind::KindMismatch, {}}; }
    static SessionError timeout() { return {Kind::Timeout, {}}; }
    static SessionError serial_open(std::string t) { return {Kind::SerialOpen, std::move(t)}; }
    static SessionError network(std::string t) { return {Kind::Network, std::move(t)}; }
    static SessionError io(std::string t) { return {Kind::Io, std::move(t)}; }
    static SessionError protocol(std::string t) { return {Kind::Protocol, std::move(t)}; }
    static SessionError invalid_request(std::string t) { return {Kind::InvalidRequest, std::move(t)}; }
    static SessionError file(std::string t) { return {Kind::File, std::move(t)}; }
    static SessionError other(std::string t) { return {Kind::Other, std::move(t)}; }

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }

    // The display text: the kind's text with the payload in place of "{}",
    // unchanged (a "{}" inside the payload is not expanded again).
    std::string display() const;

    bool operator==(const SessionError&) const = default;

private:
    SessionError(Kind k, std::string p) : kind_(k), payload_(std::move(p)) {}
    Kind kind_;
    std::string payload_;
};

// Would-block and timed-out become Timeout; anything else Io with the error's text.
SessionError io_error_to_session_error(IoError e);

// A serial port that would not open: SerialOpen with "{port} ({system message})".
SessionError serial_open_error(const std::string& port, const IoError& e);

// A host that could not be connected to or listened on: Network with
// "{host}:{port} ({system message})".
SessionError network_error(const std::string& host, std::uint16_t port, const IoError& e);

template <class T>
using SessionResult = Result<T, SessionError>;

}  // namespace ostrada
