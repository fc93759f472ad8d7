#pragma once
// Child processes for tests: started with a pipe to stdin and from stdout,
// always stopped by their own process id (SIGTERM, then SIGKILL) when the
// object goes away.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrada::test {

class Child {
public:
    Child() = default;
    // argv[0] is looked up on PATH when it has no slash.
    static Child spawn(const std::vector<std::string>& argv, bool pipe_stdio = true,
                       const std::vector<std::string>& extra_env = {});
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    bool running();
    // Writes all of `text` to the child's stdin.
    bool write(const std::string& text);
    void close_stdin();
    // One line from stdout without its line end; nothing on time-out or end of file.
    std::optional<std::string> read_line(std::chrono::milliseconds limit);
    // Waits for the child to exit; its exit status, or nothing on time-out.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // SIGTERM, a short grace, then SIGKILL.
    void stop();

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

// A socat pseudo-terminal pair with stable link names. Both ends are open for
// use once the constructor returns.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }
    bool ok() const { return ok_; }

private:
    Child socat_;
    std::string dir_, a_, b_;
    bool ok_ = false;
};

// A pseudo-terminal with no process between its two ends: what the test
// writes on the far end reaches the near end's reader at once, where a
// relay (socat) could hold bytes back on a loaded machine. The near end
// stays open here too, so that the far end sees no hang-up while a session
// closes and reopens it.
class DirectPty {
public:
    DirectPty();
    ~DirectPty();
    DirectPty(const DirectPty&) = delete;
    DirectPty& operator=(const DirectPty&) = delete;
    bool ok() const { return near_ >= 0; }
    int far_fd() const { return far_; }  // non-blocking
    const std::string& near_path() const { return near_path_; }

private:
    int far_ = -1, near_ = -1;
    std::string near_path_;
};

// A free TCP port on 127.0.0.1 (bound and released; good enough for tests).
int free_tcp_port();

// Path of a file built into the build folder (e.g. "ostrada-driver", "peers/peer_x").
std::string build_path(const std::string& rel);

}  // namespace ostrada::test
