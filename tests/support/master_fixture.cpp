/*
 * Fakes the device end of a serial or TCP link: each peer runs a thread that reads one request at
 * a time, split by a silence gap, stores it under a mutex and asks the script what to send back
 * for that request and its index. The answer options cover delays, dropping the link, replies in
 * two parts and endless output. call_modbus and call_cnet turn the callback-style session commands
 * into blocking calls with a time limit, and the remaining helpers parse what a RecordingApp
 * collected.
 */
#include "master_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <future>

namespace ostrada::test {

namespace {

// A request ends after 15 ms without a byte; a sender pausing longer mid-frame is split into two
// requests.
constexpr auto kRequestGap = std::chrono::milliseconds(15);

// Reads one request: waits for a first byte (checking `stop` every 50 ms),
// then gathers until `kRequestGap` passes without a byte. Empty on stop, or
// nothing when the other end has gone (closed socket).
std::optional<Bytes> read_request(int fd, const std::atomic<bool>& stop) {
    Bytes got;
    for (;;) {
        if (stop) return Bytes{};
        pollfd p{fd, POLLIN, 0};
        // Before the first byte the wait is 50 ms so stop is checked often; after it, the wait is
        // the gap itself.
        int wait = got.empty() ? 50 : static_cast<int>(kRequestGap.count());
        int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
            // A timeout with bytes in hand is the gap that ends the request.
            if (!got.empty()) return got;
            continue;
        }
        if (r < 0) return std::nullopt;
        std::uint8_t buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // On end of stream or an error, bytes already gathered still make a request; only an empty
        // buffer means the other end has gone.
        if (n <= 0) {
            if (!got.empty()) return got;
            return std::nullopt;
        }
        got.insert(got.end(), buf, buf + n);
    }
}

bool write_all(int fd, const Bytes& b, const std::atomic<bool>& stop) {
    std::size_t off = 0;
    while (off < b.size()) {
        if (stop) return false;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT keeps the loop
        // able to notice stop.
        ssize_t n = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        // send fails with ENOTSOCK on a serial device, so the same bytes go through write instead.
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, b.data() + off, b.size() - off);
        // With a full buffer, waits up to 20 ms for room and retries from the same offset.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
            continue;
        }
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// Answers one request on `fd`; false when the connection should be dropped.
bool answer(int fd, const PeerAnswer& a, const std::atomic<bool>& stop) {
    // The delay applies even before a close, so a script can drop a link after a pause.
    if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
    if (a.close) return false;
    if (!a.reply.empty() && !write_all(fd, a.reply, stop)) return false;
    // then is sent then_delay after reply, as a separate write.
    if (!a.then.empty()) {
        std::this_thread::sleep_for(a.then_delay);
        if (!write_all(fd, a.then, stop)) return false;
    }
    // Writes 256 bytes of 0x55 each millisecond until stop or a failed write, and still returns
    // true.
    if (a.trickle_forever) {
        const Bytes chunk(256, 0x55);
        while (!stop) {
            if (!write_all(fd, chunk, stop)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

template <class F>
CommandResult call_sync(F&& start, std::chrono::milliseconds limit) {
    // The promise is shared with the callback, so an answer arriving after the timeout still has a
    // live promise to set.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    start([promise](CommandResult r) { promise->set_value(std::move(r)); });
    if (future.wait_for(limit) != std::future_status::ready)
        return fail(std::string("test: no answer in time"));
    return future.get();
}

}  // namespace

std::string hex_of(const Bytes& b) {
    // Uppercase with no separators: {0x01, 0xAB} gives "01AB".
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (auto x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

ScriptedSerialPeer::ScriptedSerialPeer(const std::string& device, PeerScript script)
    : script_(std::move(script)) {
    // Non-blocking so reads and writes return to the stop checks; raw mode passes bytes unchanged.
    // If open fails, run returns at once.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) {
        termios t{};
        if (tcgetattr(fd_, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    thread_ = std::thread([this] { run(); });
}

ScriptedSerialPeer::~ScriptedSerialPeer() {
    // stop_ is set before the join so the loops, which see it between polls and writes, let the
    // thread end.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

std::vector<Bytes> ScriptedSerialPeer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

void ScriptedSerialPeer::run() {
    if (fd_ < 0) return;
    // index also advances on turns where the read failed, so it counts turns rather than only
    // requests.
    for (int index = 0; !stop_; ++index) {
        auto req = read_request(fd_, stop_);
        // No result means a device error or end of data; the peer waits 10 ms and reads again.
        if (!req) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // An empty request means stop was seen.
        if (req->empty()) return;
        {
            std::lock_guard lock(mu_);
            requests_.push_back(*req);
        }
        answer(fd_, script_(*req, index), stop_);
    }
}

ScriptedTcpPeer::ScriptedTcpPeer(PeerScript script) : script_(std::move(script)) {
    // Binds loopback port 0 so the system picks a free port; getsockname reads back which one.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

ScriptedTcpPeer::~ScriptedTcpPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::vector<Bytes> ScriptedTcpPeer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

void ScriptedTcpPeer::run() {
    int index = 0;
    // Serves one connection at a time; index runs across connections, so the script sees the
    // request count since the peer started.
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        while (!stop_) {
            auto req = read_request(client, stop_);
            if (!req || req->empty()) break;
            {
                std::lock_guard lock(mu_);
                requests_.push_back(*req);
            }
            // A false answer drops this connection, and the loop goes back to accept.
            if (!answer(client, script_(*req, index++), stop_)) break;
        }
        ::close(client);
    }
}

CommandResult call_modbus(const AppPtr& app, SessionManager& manager, const std::string& id,
                          const nlohmann::json& request, std::chrono::milliseconds limit) {
    // Arguments are parsed first; a parse error returns at once without touching the session.
    auto req = read_modbus_request_arg(request);
    if (!req) return fail(std::move(req).error());
    return call_sync(
        [&](CommandDone done) { modbus_request(app, manager, id, *req, std::move(done)); }, limit);
}

CommandResult call_cnet(const AppPtr& app, SessionManager& manager, const std::string& id,
                        const nlohmann::json& request, std::chrono::milliseconds limit) {
    auto req = read_cnet_request_arg(request);
    if (!req) return fail(std::move(req).error());
    return call_sync(
        [&](CommandDone done) { cnet_request(app, manager, id, *req, std::move(done)); }, limit);
}

std::vector<nlohmann::json> comm_log(const RecordingApp& app) {
    std::vector<nlohmann::json> out;
    // Payloads are parsed with exceptions on, so a malformed one throws.
    for (const auto& p : app.payloads("comm-log")) out.push_back(nlohmann::json::parse(p));
    return out;
}

std::vector<std::string> comm_log_lines(const RecordingApp& app) {
    std::vector<std::string> out;
    for (const auto& e : comm_log(app)) {
        std::string d = e["direction"];
        // tx and rx entries show their hex, the others their message; a body that is not a string
        // prints as null, so an entry reads like "tx 010300000001".
        const auto& body = (d == "tx" || d == "rx") ? e["hex"] : e["message"];
        out.push_back(d + " " + (body.is_string() ? body.get<std::string>() : std::string("null")));
    }
    return out;
}

std::vector<nlohmann::json> connection_states(const RecordingApp& app) {
    std::vector<nlohmann::json> out;
    for (const auto& p : app.payloads("connection-state")) out.push_back(nlohmann::json::parse(p));
    return out;
}

SerialSettings test_serial(const std::string& port) {
    return SerialSettings{port, 19200, 8, SerialParity::None, 1};
}

}  // namespace ostrada::test
