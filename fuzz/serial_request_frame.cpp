// The serial slaves' request rule on a line played from fuzzed bytes: the
// first input byte of each read says what happens (0 a quiet slice,
// otherwise up to that many of the following bytes arrive), and the frames
// are gathered by the Modbus RTU or the Cnet rule as the slaves gather them.
// The frames, laid end to end, must be exactly the bytes that came in; a
// frame the rule calls whole must be whole by its own check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "transport/receive.h"
#include "transport/serial_port.h"
#include "wire/framing.h"
#include "wire/modbus/codec.h"

namespace {

using namespace ostrada;

class FuzzLine final : public SerialDevice {
  public:
    FuzzLine(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    Result<std::size_t, IoError> read(std::span<std::uint8_t> buf) override {
        // Past the end one quiet slice ends the frame under way; then the line
        // is gone, so that the frame reader never waits out its quiet time.
        if (pos_ >= size_) {
            if (gone_++ == 0) return fail(IoError::custom("quiet", IoError::Kind::TimedOut));
            return fail(IoError::custom("gone"));
        }
        const std::size_t want = data_[pos_++];
        if (want == 0) return fail(IoError::custom("quiet", IoError::Kind::TimedOut));
        const std::size_t got = std::min({want, buf.size(), size_ - pos_});
        std::copy(data_ + pos_, data_ + pos_ + got, buf.data());
        arrived.insert(arrived.end(), data_ + pos_, data_ + pos_ + got);
        pos_ += got;
        return got;
    }
    Status<IoError> write_all(std::span<const std::uint8_t>) override { return Unit{}; }
    Status<IoError> flush() override { return Unit{}; }
    Status<IoError> clear_input() override { return Unit{}; }
    Status<IoError> set_timeout(std::chrono::milliseconds) override { return Unit{}; }
    std::chrono::milliseconds timeout() const override { return kSerialPortTimeout; }

    std::vector<std::uint8_t> arrived;

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    int gone_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    for (FrameLength rule : {&rtu_request_end, &cnet_request_end, &rtu_line_frame_end,
                             &rtu_line_split}) {
        if (auto n = rule(bytes); n && (*n > size || *n < 2)) __builtin_trap();
    }
    // A shared line's frames end only where a CRC matches, and a frame that
    // ends early is one that silence would have cut the same way.
    for (FrameLength rule : {&rtu_request_end, &rtu_line_frame_end, &rtu_line_split}) {
        if (auto n = rule(bytes); n && *n >= 4) {
            const std::uint16_t crc = modbus_crc16(bytes.first(*n - 2));
            if ((crc & 0xFF) != bytes[*n - 2] || (crc >> 8) != bytes[*n - 1]) __builtin_trap();
        }
    }
    if (auto n = rtu_line_frame_end(bytes); n && rtu_line_split(bytes) != n) __builtin_trap();
    if (auto n = mbap_length(bytes); n && *n < kMbapLengthPrefixSize) __builtin_trap();

    if (size == 0) return 0;
    const FrameLength rule = (data[0] & 1) ? &cnet_request_end : &rtu_request_end;
    auto device = std::make_unique<FuzzLine>(data + 1, size - 1);
    FuzzLine& line = *device;
    SerialPort port(std::move(device));
    std::vector<std::uint8_t> frames;
    for (;;) {
        auto frame = read_serial_frame(port, rule);
        if (!frame) break;  // the end of the input
        if (!*frame) continue;
        const auto& f = **frame;
        if (f.empty()) __builtin_trap();
        // A frame is never cut short of the request its rule sees in it.
        if (auto whole = rule(f); whole && *whole > f.size()) __builtin_trap();
        frames.insert(frames.end(), f.begin(), f.end());
    }
    if (frames != line.arrived) __builtin_trap();
    return 0;
}
