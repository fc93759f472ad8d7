// A client connection's byte stream, cut into receives of fuzzed sizes and
// time-outs, served against one long-lived memory. Every reply that goes out
// must be a whole MBAP frame whose length field matches it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "null_app.h"
#include "protocols/modbus/slave.h"

namespace {

using ostrada::fuzz::NullApp;

// The first input byte of each receive says what happens: 0 a time-out,
// otherwise the receive brings up to that many of the following bytes.
class FuzzConnection final : public ostrada::ByteSource {
  public:
    FuzzConnection(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    ostrada::Got receive(ostrada::Bytes& into, std::size_t max, ostrada::SteadyTime) override {
        if (pos_ >= size_) return ostrada::Got::Closed;
        const std::size_t want = data_[pos_++];
        if (want == 0) return ostrada::Got::Quiet;
        const std::size_t got = std::min({want, max, size_ - pos_});
        if (got == 0) return ostrada::Got::Closed;
        into.insert(into.end(), data_ + pos_, data_ + pos_ + got);
        pos_ += got;
        return ostrada::Got::Data;
    }
    ostrada::Status<ostrada::IoError> send(std::span<const std::uint8_t> frame,
                                           std::size_t& taken) override {
        if (frame.size() < 8 ||
            static_cast<std::size_t>(frame[4] << 8 | frame[5]) + 6 != frame.size())
            __builtin_trap();
        taken = frame.size();
        return ostrada::Unit{};
    }
    void discard_pending() override {}
    using ByteSource::send;

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto memory = ostrada::new_modbus_sim_memory();
    static NullApp app;
    static std::atomic<bool> stop{false};
    FuzzConnection connection(data, size);
    ostrada::Receiver receiver(connection, true);
    ostrada::SkipLog refused;
    ostrada::serve_mbap_connection(receiver, std::chrono::milliseconds(0), *memory, stop, app,
                                   "fuzz", refused, std::chrono::milliseconds(1000));
    return 0;
}
