/*
 * Child processes, pseudo-terminals and ports for tests. Child::spawn forks and execs a program,
 * optionally wiring pipes to its stdin and stdout, and the Child object then reads lines, writes
 * input and reaps the process, stopping it on destruction or move-assignment. PtyPair runs socat
 * to join two linked pseudo-terminals. DirectPty opens a master/slave pair itself.
 */
#include "process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace ostrada::test {

Child Child::spawn(const std::vector<std::string>& argv, bool pipe_stdio,
                   const std::vector<std::string>& extra_env) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipe_stdio) {
        // With O_CLOEXEC the original pipe ends close at exec, while the copies dup2 puts on 0 and
        // 1 lose the flag and survive.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The argument and environment arrays are built before fork, so the child allocates nothing
    // between fork and exec.
    std::vector<std::string> env_store;
    // A name given in `extra_env` replaces the inherited one: with both, the
    // child would read whichever comes first, and a test meant to run in a
    // private data folder could reach the user's own.
    auto name_of = [](std::string_view e) { return e.substr(0, e.find('=') + 1); };
    for (char** e = environ; *e; ++e) {
        const bool replaced = std::any_of(extra_env.begin(), extra_env.end(),
                                          [&](const auto& x) { return name_of(x) == name_of(*e); });
        if (!replaced) env_store.emplace_back(*e);
    }
    for (auto& e : extra_env) env_store.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // Its own process group keeps signals sent to the test's group, such as a terminal
        // interrupt, away from the child.
        setpgid(0, 0);
        if (pipe_stdio) {
            dup2(in[0], 0);
            dup2(out[1], 1);
        } else {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
        }
        if (argv[0].find('/') == std::string::npos)
            execvpe(args[0], args.data(), envp.data());
        else
            execve(args[0], args.data(), envp.data());
        // Reached only when exec failed; wait() then reports 127.
        _exit(127);
    }
    Child c;
    c.pid_ = pid;
    if (pipe_stdio) {
        close(in[0]);
        close(out[1]);
        c.in_ = in[1];
        c.out_ = out[0];
    }
    return c;
}

Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        // Any child this object already holds is stopped before it takes over another one.
        stop();
        pid_ = o.pid_;
        in_ = o.in_;
        out_ = o.out_;
        buffer_ = std::move(o.buffer_);
        status_ = o.status_;
        // The source is left with no process and no descriptors, so its destructor does nothing.
        o.pid_ = -1;
        o.in_ = o.out_ = -1;
    }
    return *this;
}

Child::~Child() { stop(); }

bool Child::running() {
    // The status is cached once reaped, because waitpid cannot collect the same process twice.
    if (pid_ <= 0 || status_) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

bool Child::write(const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = ::write(in_, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

void Child::close_stdin() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Buffered lines are returned before polling again; with "ab\ncd" buffered, "ab" comes
        // back and "cd" waits for more.
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        // The time left is recomputed on each pass, so an EINTR retry does not extend the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
            close(out_);
            out_ = -1;
            // At end of file an unterminated last line is returned once, and later calls give
            // nothing.
            if (!buffer_.empty()) {
                std::string rest = std::move(buffer_);
                buffer_.clear();
                return rest;
            }
            return std::nullopt;
        }
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!status_) return std::nullopt;
    // A death by signal is reported shell-style: SIGTERM (15) gives 143.
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

void Child::stop() {
    if (pid_ > 0 && running()) {
        kill(pid_, SIGTERM);
        // Up to 1.5 s of grace, then SIGKILL and another 1.5 s wait.
        if (!wait(std::chrono::milliseconds(1500))) {
            kill(pid_, SIGKILL);
            wait(std::chrono::milliseconds(1500));
        }
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    in_ = out_ = -1;
    // With the process id cleared, a second stop() only finds closed descriptors.
    pid_ = -1;
}

DirectPty::DirectPty() {
    // far_ is the master side; the slave, opened below, is the near end a session uses.
    far_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (far_ < 0 || ::grantpt(far_) != 0 || ::unlockpt(far_) != 0) return;
    const char* name = ::ptsname(far_);
    if (!name) return;
    near_path_ = name;
    const int near = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (near < 0 || tcgetattr(near, &t) != 0) {
        if (near >= 0) ::close(near);
        return;
    }
    cfmakeraw(&t);
    // The slave is made raw so no line discipline edits or echoes the bytes.
    tcsetattr(near, TCSANOW, &t);
    ::fcntl(far_, F_SETFL, ::fcntl(far_, F_GETFL) | O_NONBLOCK);
    // near_ is set last, so ok() holds only when every step succeeded.
    near_ = near;
}

DirectPty::~DirectPty() {
    if (near_ >= 0) ::close(near_);
    if (far_ >= 0) ::close(far_);
}

PtyPair::PtyPair() {
    static std::atomic<int> seq{0};
    char tmpl[] = "/tmp/ostrada-pty-XXXXXX";
    // The unique folder keeps the link names apart from other processes.
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    a_ = dir_ + "/a" + std::to_string(seq.load());
    b_ = dir_ + "/b" + std::to_string(seq++);
    socat_ = Child::spawn({"socat", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_}, false);
    // socat creates the links asynchronously; this waits up to 400 × 5 ms = 2 s, leaving ok_ false
    // if they never appear.
    for (int i = 0; i < 400; ++i) {
        struct stat st;
        if (stat(a_.c_str(), &st) == 0 && stat(b_.c_str(), &st) == 0) {
            ok_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

PtyPair::~PtyPair() {
    socat_.stop();
    if (!dir_.empty()) {
        unlink(a_.c_str());
        unlink(b_.c_str());
        // rmdir removes only an empty folder, hence the unlinks first.
        rmdir(dir_.c_str());
    }
}

int free_tcp_port() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads.
    a.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Joins the compile-time OSTRADA_BUILD_DIR with the relative path.
std::string build_path(const std::string& rel) { return std::string(OSTRADA_BUILD_DIR) + "/" + rel; }

}  // namespace ostrada::test
