#include "transport/wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ostrada {

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Wakeup::~Wakeup() {
    if (fd_ >= 0) ::close(fd_);
}

void Wakeup::signal() const {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // Only fails when the counter is about to overflow, and then it is
    // readable anyway.
    (void)!::write(fd_, &one, sizeof one);
}

void Wakeup::clear() const {
    if (fd_ < 0) return;
    std::uint64_t value = 0;
    (void)!::read(fd_, &value, sizeof value);
}

bool Wakeup::wait(int timeout_ms) const {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        // A negative descriptor is skipped by poll, which then only sleeps.
        const int r = ::poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

}  // namespace ostrada
