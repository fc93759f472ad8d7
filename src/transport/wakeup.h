#pragma once
// A file descriptor that another thread makes readable, so that a thread
// waiting in poll() on its sockets can be woken at once (an eventfd).
namespace ostrada {

class Wakeup {
  public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // False when the system refused the descriptor; then signal() does
    // nothing and the waiter must bound its waits itself.
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Makes fd() readable until clear(); safe from any thread, and from a
    // stop callback.
    void signal() const;
    void clear() const;
    // Waits until signalled or `timeout_ms` has passed; true when signalled.
    // Does not clear.
    bool wait(int timeout_ms) const;

  private:
    int fd_ = -1;
};

}  // namespace ostrada
