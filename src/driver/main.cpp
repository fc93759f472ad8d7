// ostrada-driver: the back end without the window, for tests and scripts.
//
// stdin, one JSON value per line:  {"id": <any>, "cmd": "<command>", "args": {...}}
// stdout, one line each, written as soon as the writer is free:
//   {"id": <same>, "ok": <result>}   {"id": <same>, "err": "<text>"}
//   {"event": "<name>", "payload": {...}}
// At the end of input it gives the requests still running half a second,
// then closes every open session as disconnect_session does (which ends the
// rest with an error), and exits 0, within a second of the input's end.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "json/parse.h"
#include "json/write.h"
#include "core/app_handle.h"
#include "lib/app_paths.h"
#include "lib/dispatcher.h"
#include "runtime/runtime.h"
#include "transport/wakeup.h"
#include "session/session_manager.h"

namespace ostrada {
namespace {

// How long the end of input waits for the requests still running before it
// closes their sessions, and then for the answers of the requests that ended.
constexpr auto kEndOfInputGrace = std::chrono::milliseconds(500);
constexpr auto kEndOfInputAnswers = std::chrono::milliseconds(400);

std::string dump(const nlohmann::json& v) {
    // Ids are mostly counters: written without a document pass.
    char digits[24];
    std::to_chars_result r{};
    if (v.is_number_unsigned())
        r = std::to_chars(digits, digits + sizeof digits, v.get<std::uint64_t>());
    else if (v.is_number_integer())
        r = std::to_chars(digits, digits + sizeof digits, v.get<std::int64_t>());
    if (r.ptr) return std::string(digits, r.ptr);
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string text(std::string_view s) {
    std::string out;
    json::append_string(out, s);
    return out;
}
std::string dump(const ojson& v) {
    std::string out;
    json::append_value(out, v);
    return out;
}

// Whole lines to stdout, in the order they are handed in, each written whole.
// A thread that hands in a line while no write is in progress writes it at
// once itself, so a request's answer reaches the reader with no thread in
// between. Lines handed in while a write is in progress gather; the writer
// thread writes them in one call when that write is done, and while lines
// keep coming (a server under load) it goes on gathering for kGather between
// its writes, so that many lines share one write and no emitting thread
// makes a system call. A quiet kGather hands writing back to the callers.
class Output {
  public:
    Output() : writer_([this] { write_loop(); }) {}
    ~Output() { close(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // One line made of `parts`, joined under the lock so that no whole
    // line is built twice.
    void line(std::initializer_list<std::string_view> parts) {
        std::unique_lock lock(mu_);
        // A reader that falls far behind slows the writers down, as a full
        // pipe did, instead of letting the buffer grow without end.
        room_.wait(lock, [this] { return pending_.size() < kMaxPending || closing_; });
        if (closing_ || broken_) return;
        for (auto part : parts) pending_.append(part);
        pending_ += '\n';
        if (writing_) return;  // the write in progress is followed by this line's
        // Idle: this thread writes, once. What gathers meanwhile is left to
        // the writer thread, so that no caller is kept writing under load.
        write_pending(lock);
        if (!pending_.empty()) ready_.notify_one();
    }

    // Writes what is still pending, then ends the writer; later lines are
    // dropped.
    void close() {
        {
            std::lock_guard lock(mu_);
            closing_ = true;
        }
        ready_.notify_one();
        room_.notify_all();
        if (writer_.joinable()) writer_.join();
    }

  private:
    static constexpr std::size_t kMaxPending = 8u << 20;
    static constexpr auto kGather = std::chrono::microseconds(200);

    void write_loop() {
        std::unique_lock lock(mu_);
        for (;;) {
            ready_.wait(lock, [this] { return (!pending_.empty() && !writing_) || closing_; });
            if (closing_) {
                ready_.wait(lock, [this] { return !writing_; });
                if (pending_.empty()) return;  // everything is out
            }
            write_pending(lock);
            // Busy: callers only append while this thread gathers.
            while (!closing_ && !broken_) {
                writing_ = true;
                lock.unlock();
                std::this_thread::sleep_for(kGather);
                lock.lock();
                writing_ = false;
                if (pending_.empty()) break;  // quiet again
                write_pending(lock);
            }
        }
    }

    // Takes everything pending and writes it with the lock released; called
    // with the lock held and no write in progress.
    void write_pending(std::unique_lock<std::mutex>& lock) {
        writing_ = true;
        batch_.swap(pending_);
        lock.unlock();
        room_.notify_all();
        const bool ok = write_all(batch_);
        batch_.clear();
        lock.lock();
        writing_ = false;
        if (!ok) {
            broken_ = true;  // nobody reads any more; the rest is dropped
            pending_.clear();
        }
        // The writer thread may be waiting for this write to end.
        if (closing_) ready_.notify_one();
    }

    static bool write_all(const std::string& text) {
        std::size_t off = 0;
        while (off < text.size()) {
            ssize_t n = ::write(STDOUT_FILENO, text.data() + off, text.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            off += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::mutex mu_;
    std::condition_variable ready_;  // lines are pending and no write is in progress, or closing
    std::condition_variable room_;   // the buffer has room again
    std::string pending_;
    std::string batch_;  // the lines being written; only the thread that set writing_ touches it
    bool writing_ = false;
    bool closing_ = false;
    bool broken_ = false;
    std::thread writer_;  // started last, once the members above exist
};

class DriverApp final : public AppHandle {
  public:
    explicit DriverApp(std::shared_ptr<Output> out) : out_(std::move(out)) {}

    void emit(std::string_view event, std::string payload_json) override {
        // The payload is written as it came, so its keys keep their order.
        out_->line({"{\"event\":", text(event), ",\"payload\":", payload_json, "}"});
    }

    Result<std::filesystem::path, std::string> app_data_dir() const override {
        return resolve_app_data_dir();
    }

  private:
    std::shared_ptr<Output> out_;
};

// Counts the calls not answered yet, so that the end of input can wait for them.
class InFlight {
  public:
    void begin() {
        std::lock_guard lock(mu_);
        ++count_;
    }
    void end() {
        std::lock_guard lock(mu_);
        if (--count_ == 0) cv_.notify_all();
    }
    // True when every call was answered within `limit`.
    bool wait_all(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [this] { return count_ == 0; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::size_t count_ = 0;
};

class DriverReply final : public ReplyChannel {
  public:
    DriverReply(nlohmann::json id, std::shared_ptr<Output> out, std::shared_ptr<InFlight> in_flight)
        : id_(std::move(id)), out_(std::move(out)), in_flight_(std::move(in_flight)) {
        in_flight_->begin();
    }
    ~DriverReply() override {
        if (!answered_) in_flight_->end();
    }

    void resolve(ojson value) override { answer("ok", dump(value)); }
    void reject(std::string why) override { answer("err", text(why)); }

  private:
    void answer(const char* key, const std::string& value) {
        if (answered_) return;
        answered_ = true;
        out_->line({"{\"id\":", dump(id_), ",\"", key, "\":", value, "}"});
        in_flight_->end();
    }

    nlohmann::json id_;
    std::shared_ptr<Output> out_;
    std::shared_ptr<InFlight> in_flight_;
    bool answered_ = false;
};

// The longest input line the driver reads: a command's arguments are a few
// kilobytes at most (a whole text file to write is the largest), and a line
// is held whole while it is parsed, which takes several times its size.
constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;
constexpr const char* kLineTooLongText =
    "a line may hold at most 64 MiB; this line was longer and is skipped";

// Lines from a file descriptor, read in large pieces: the stream library's
// reading of standard input goes through one character at a time.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next whole line without its line end, left in place until pop();
    // false when none has come yet. At the end of input a last line without
    // a line end still counts. A line that grows past kMaxLineBytes is not
    // kept: it is handed over once, empty and with `tooLong` set, as soon as
    // it passes the bound, and the rest of it is dropped as it comes.
    bool peek(std::string& line, bool& tooLong) {
        tooLong = false;
        auto nl = buffer_.find('\n', scanned_);
        if (skipping_) {
            if (nl == std::string::npos) {
                buffer_.clear();
                start_ = scanned_ = next_ = 0;
                return false;
            }
            // The end of the line that was too long: what follows is the next one.
            skipping_ = false;
            start_ = scanned_ = next_ = nl + 1;
            return peek(line, tooLong);
        }
        if (nl == std::string::npos) {
            scanned_ = buffer_.size();
            if (buffer_.size() - start_ > kMaxLineBytes) {
                buffer_.clear();
                start_ = scanned_ = next_ = 0;
                skipping_ = !eof_;
                line.clear();
                tooLong = true;
                return true;
            }
            if (!eof_ || start_ == buffer_.size()) return false;
            nl = buffer_.size();
        }
        if (nl - start_ > kMaxLineBytes) {
            tooLong = true;
            line.clear();
        } else {
            line.assign(buffer_, start_, nl - start_);
        }
        next_ = std::min(nl + 1, buffer_.size());
        return true;
    }
    // Drops the line peek() gave.
    void pop() { start_ = scanned_ = next_; }

    // Reads once, waiting when nothing has come; false at the end of input.
    bool fill() {
        if (start_ > 0) {  // keep only what is not taken yet
            buffer_.erase(0, start_);
            scanned_ -= start_;
            next_ -= start_;
            start_ = 0;
        }
        for (;;) {
            char chunk[65536];
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                eof_ = true;
                return false;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    // The input has ended and every line of it has been taken.
    bool done() const { return eof_ && start_ == buffer_.size(); }
    bool ended() const { return eof_; }
    int fd() const { return fd_; }

  private:
    int fd_;
    bool skipping_ = false;  // in the rest of a line that passed kMaxLineBytes
    std::string buffer_;
    std::size_t start_ = 0;    // where the next line begins
    std::size_t scanned_ = 0;  // no line end between start_ and this
    std::size_t next_ = 0;     // where the line after the peeked one begins
    bool eof_ = false;
};

void answer_line_error(Output& out, const nlohmann::json& id, const std::string& why) {
    out.line({"{\"id\":", dump(id), ",\"err\":", text(why), "}"});
}

// Handles one line and returns true; with `inline_too` false, a line that
// names a command run inline is left alone and false returned, so that a
// thread that may not wait is not kept by it.
bool handle_line(const CommandContext& ctx, const std::string& line,
                 const std::shared_ptr<Output>& out, const std::shared_ptr<InFlight>& in_flight,
                 bool inline_too) {
    auto parsed = json::parse_text(line);
    if (!parsed) {
        answer_line_error(*out, nullptr, "not a JSON line: " + parsed.error());
        return true;
    }
    nlohmann::json& msg = parsed.value();
    if (!msg.is_object()) {
        answer_line_error(*out, nullptr, "a line must be a JSON object");
        return true;
    }
    auto cmd_it = msg.find("cmd");
    const bool named = cmd_it != msg.end() && cmd_it->is_string();
    if (named && !inline_too && !runs_as_task(cmd_it->get_ref<const std::string&>()))
        return false;
    auto id_it = msg.find("id");
    nlohmann::json id = id_it == msg.end() ? nlohmann::json(nullptr) : std::move(*id_it);
    if (!named) {
        answer_line_error(*out, id, "a line must carry the command name as the text \"cmd\"");
        return true;
    }
    auto args_it = msg.find("args");
    if (args_it != msg.end() && !args_it->is_object()) {
        answer_line_error(*out, id, "\"args\" must be a JSON object");
        return true;
    }
    static const nlohmann::json kNoArgs = nlohmann::json::object();
    const nlohmann::json& args = args_it == msg.end() ? kNoArgs : *args_it;
    const auto& name = cmd_it->get_ref<const std::string&>();

    auto reply = std::make_shared<DriverReply>(std::move(id), out, in_flight);
    if (!dispatch_command(ctx, name, args, reply))
        reply->reject(unknown_command_text(name));
    return true;
}

// Standard input, read by the main thread and, between their pieces of work,
// by the runtime's threads while they look for more: a request that comes
// while one of them looks is started by that thread, which then runs it
// itself, with no thread woken on the way. Lines are handled in their order,
// one reader at a time; a thread of the runtime handles only lines that
// start a request (they never wait) and leaves the rest, and all that
// follows, to the main thread, which runs inline commands as before.
class Input {
  public:
    Input(const CommandContext& ctx, std::shared_ptr<Output> out,
          std::shared_ptr<InFlight> in_flight)
        : ctx_(ctx), out_(std::move(out)), in_flight_(std::move(in_flight)) {}

    // The runtime's threads look for lines from now on.
    void share_with_runtime() {
        if (!wake_.valid()) return;  // the main thread could not be told of lines left
        Runtime::instance().set_idle_watch([this] { look(); });
    }

    // Handles every line; returns at the end of input, when all are handled.
    void run() {
        for (;;) {
            {
                std::lock_guard lock(mu_);
                wake_.clear();
                handle_taken(true);
                if (reader_.done()) return;
                if (readable()) {
                    reader_.fill();
                    continue;
                }
            }
            pollfd fds[2] = {{reader_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
            (void)::poll(fds, wake_.valid() ? 2 : 1, -1);
        }
    }

  private:
    // A runtime thread's look: only when no one else reads, and only new input.
    void look() {
        std::unique_lock lock(mu_, std::try_to_lock);
        if (!lock.owns_lock() || reader_.ended() || !readable()) return;
        reader_.fill();
        // What it leaves, the main thread takes.
        if (!handle_taken(false) || reader_.ended()) wake_.signal();
    }

    // Handles the lines read so far, in order; false when one was left.
    bool handle_taken(bool inline_too) {
        bool tooLong = false;
        while (reader_.peek(line_, tooLong)) {
            if (tooLong) {
                answer_line_error(*out_, nullptr, kLineTooLongText);
                reader_.pop();
                continue;
            }
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            if (!handle_line(ctx_, line_, out_, in_flight_, inline_too)) return false;
            reader_.pop();
        }
        return true;
    }

    // Whether a read would not wait; asked with the lock held, so that what
    // it saw is still there for the read.
    bool readable() const {
        pollfd p{reader_.fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    const CommandContext& ctx_;
    std::shared_ptr<Output> out_;
    std::shared_ptr<InFlight> in_flight_;
    std::mutex mu_;  // held by whoever reads and handles lines
    LineReader reader_{STDIN_FILENO};
    std::string line_;
    Wakeup wake_;  // lines were left for the main thread, or the input ended
};

int run() {
    // A reader that goes away must not kill the driver in the middle of a write.
    signal(SIGPIPE, SIG_IGN);
    auto out = std::make_shared<Output>();
    auto in_flight = std::make_shared<InFlight>();
    auto app = std::make_shared<DriverApp>(out);
    SessionManager manager;
    CommandContext ctx{app, manager};

    // Never destroyed: a runtime thread may look at it while the process ends.
    auto* input = new Input(ctx, out, in_flight);
    input->share_with_runtime();
    input->run();
    // A script that ends its input right behind its last request still gets
    // a prompt device's answer; a request that would run on (a silent device,
    // long time-outs, many retries) must not keep the driver from ending.
    (void)in_flight->wait_all(kEndOfInputGrace);
    // Closing a session ends its requests and waits for all of its threads.
    for (const auto& id : manager.ids()) {
        auto r = disconnect_session(app, manager, id);
        (void)r;  // never fails; its events are the answer
    }
    // What a close ended answers at once; only then does nothing of the
    // back end refer to the manager any more.
    if (!in_flight->wait_all(kEndOfInputAnswers)) {
        // A request that would not end: its answer is lost, the exit is not.
        out->close();
        std::_Exit(0);
    }
    out->close();
    return 0;
}

}  // namespace
}  // namespace ostrada

int main() {
    return ostrada::run();
}
