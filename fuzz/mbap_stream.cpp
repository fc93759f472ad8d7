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
class FuzzConnection final : public ostrada::MbapConnection {
  public:
    FuzzConnection(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    Received receive(std::span<std::uint8_t> buffer, std::size_t& got) override {
        if (pos_ >= size_) return Received::Closed;
        const std::size_t want = data_[pos_++];
        if (want == 0) return Received::TimedOut;
        got = std::min({want, buffer.size(), size_ - pos_});
        if (got == 0) return Received::Closed;
        std::copy(data_ + pos_, data_ + pos_ + got, buffer.data());
        pos_ += got;
        return Received::Data;
    }
    Sent send(std::span<const std::uint8_t> frame) override {
        if (frame.size() < 8 ||
            static_cast<std::size_t>(frame[4] << 8 | frame[5]) + 6 != frame.size())
            __builtin_trap();
        return Sent::All;
    }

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
    ostrada::serve_mbap_connection(connection, *memory, stop, app, "fuzz");
    return 0;
}
