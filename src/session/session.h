#pragma once
// One open session: a master or client with its transport, or one of the two
// simulator kinds with its memory and worker threads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "session/session_error.h"
#include "session/simulator_session.h"
#include "transport/serial_port.h"
#include "transport/tcp.h"

namespace ostrada {

// How a master session frames its requests. The request bodies check it
// against the protocol of the request.
enum class WireFormat { Rtu = 0, Mbap = 1, Cnet = 2 };

// Time-outs are milliseconds as configured (unsigned 64-bit), kept unconverted
// so that no configured value can overflow on the way.
using Millis = std::chrono::duration<std::uint64_t, std::milli>;

// The exchanges of one session that wait for its channel, in the order they
// came (session/transaction.cpp). They wait here, not on a thread each: one
// thread at a time runs them, so a session whose device never answers holds
// one thread of the pool however many requests pile up behind it.
struct ExchangeQueue {
    // One waiting exchange. Called with nothing it runs the exchange and
    // returns what hands its answer over; called with an error it answers
    // with that error at once, unrun.
    using Entry = std::function<std::function<void()>(std::optional<SessionError> cancelled)>;

    std::mutex mutex;
    std::deque<Entry> waiting;
    bool running = false;  // a thread is running this queue's exchanges
    // Set once the session is closed or its channel lost: what every
    // exchange still to come is answered with.
    std::optional<SessionError> closed;
};

// A master session's open channel. It is shared by the session and by every
// exchange under way; `mutex` is held by one exchange for its whole length, so
// the channel is only ever used under it. The port or socket closes when the
// last holder lets go.
struct Transport {
    using Channel = std::variant<SerialPort, Socket>;

    explicit Transport(Channel c) : channel(std::move(c)) {}

    std::mutex mutex;
    Channel channel;
    ExchangeQueue queue;
    // Set when the session is closed: the exchange under way stops at its
    // next wait (a line's next read slice; a socket is shut down, which
    // wakes its waits at once) and no further attempt starts.
    std::atomic<bool> cancelled{false};
    // Called once, from the exchange that found the channel gone (the peer
    // closed it, the port vanished), with the reason; it closes the session.
    // Set at open, before any exchange, and cleared by a close.
    std::function<void(const std::string& reason)> onLost;
    // The send and receive time-out last given to a TCP socket (0: none yet),
    // so that an exchange sets them again only when they change.
    std::uint64_t socketTimeoutMs = 0;
    // The last attempt timed out on a framing without transaction ids, so
    // its reply may still arrive: what the next attempt must wait out, by
    // its framing's rule, before the reply could be taken for its own.
    struct LateReply {
        std::chrono::steady_clock::time_point failedAt;
        std::vector<std::uint8_t> request;
    };
    std::optional<LateReply> lateReply;
    // The last reply was cut at a bound or refused by its checks, so the
    // line may still carry the rest of it: the next attempt first lets the
    // line fall quiet (on MBAP: drops what is waiting) before it writes.
    bool outOfStep = false;
};

struct Master {
    Millis timeout{0};
    std::shared_ptr<Transport> transport;
    // The next MBAP transaction id; advanced in one atomic step per request.
    std::shared_ptr<std::atomic<std::uint16_t>> transactionCounter;
    std::uint32_t retries = 0;
    bool useBcc = false;
    WireFormat wireFormat = WireFormat::Rtu;
};

struct Session {
    std::variant<Master, ModbusSimulator, CnetSimulator> kind;
};

template <class Kind>
std::shared_ptr<Session> make_session(Kind kind) {
    auto session = std::make_shared<Session>();
    session->kind = std::move(kind);
    return session;
}

}  // namespace ostrada
