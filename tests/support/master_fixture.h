#pragma once
// Helpers for the master tests: scripted peers on a pty end or a loopback
// socket, synchronous calls of the request commands, and readers of the
// recorded comm-log entries.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "commands/commands.h"
#include "recording_app.h"

namespace ostrada::test {

std::string hex_of(const Bytes& b);  // upper case, no separators

// What a scripted peer does with one request: bytes to send back (possibly
// empty: stay silent), or close the connection (TCP) instead.
struct PeerAnswer {
    Bytes reply;
    bool close = false;
    // Bytes sent after the reply, one every `trickle_gap`, until the peer stops.
    bool trickle_forever = false;
    std::chrono::milliseconds delay{0};
    // A second frame sent `then_delay` after the reply (another device's
    // answer on a shared line, say).
    Bytes then{};
    std::chrono::milliseconds then_delay{0};
};
using PeerScript = std::function<PeerAnswer(const Bytes& request, int index)>;

// Gathers each request by a silence of `gap`, records it and answers it by
// the script. Runs on its own thread until destroyed.
class ScriptedSerialPeer {
  public:
    ScriptedSerialPeer(const std::string& device, PeerScript script);
    ~ScriptedSerialPeer();
    std::vector<Bytes> requests() const;

  private:
    void run();
    int fd_ = -1;
    PeerScript script_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

// A loopback listener that accepts one client at a time and answers each
// request by the script.
class ScriptedTcpPeer {
  public:
    explicit ScriptedTcpPeer(PeerScript script);
    ~ScriptedTcpPeer();
    int port() const { return port_; }
    std::vector<Bytes> requests() const;

  private:
    void run();
    int listen_fd_ = -1;
    int port_ = 0;
    PeerScript script_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

// Runs a request command and waits for its answer (at most `limit`).
CommandResult call_modbus(const AppPtr& app, SessionManager& manager, const std::string& id,
                          const nlohmann::json& request,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));
CommandResult call_cnet(const AppPtr& app, SessionManager& manager, const std::string& id,
                        const nlohmann::json& request,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

// The recorded comm-log entries, parsed.
std::vector<nlohmann::json> comm_log(const RecordingApp& app);
// Direction and message (or hex for tx/rx) of each comm-log entry, e.g.
// "tx 010300000001840A", "info 재시도 1/3: ...", "error ...".
std::vector<std::string> comm_log_lines(const RecordingApp& app);
std::vector<nlohmann::json> connection_states(const RecordingApp& app);

// Line settings of a test serial port (a pty ignores them).
SerialSettings test_serial(const std::string& port);

}  // namespace ostrada::test
