#include "protocols/cnet/slave.h"

#include <mutex>
#include <thread>

#include "wire/cnet/codec.h"
#include "wire/cnet/device.h"
#include "core/hex.h"
#include "session/events.h"
#include "wire/framing.h"
#include "session/serial_slave_loop.h"
#include "transport/serial_port.h"

namespace ostrada {

namespace {

using Kind = CnetDeviceRef::Kind;

std::uint8_t letter(char upper, bool bcc) {
    return static_cast<std::uint8_t>(bcc ? upper | kCnetBccLetterBit : upper);
}

// Words a block request covers per element: a byte device is read and
// written as whole words.
std::uint64_t words_per_element(const CnetDeviceRef& d) {
    return d.kind == Kind::Words ? d.count : 1;
}

// first + words > table, without overflow on a saturated position.
bool past_table(std::uint64_t first, std::uint64_t words) {
    return words > kCnetAreaWords || first > kCnetAreaWords - words;
}

void emit_written(AppHandle& app, std::string_view session_id,
                  const std::vector<CnetWrittenWord>& written) {
    for (const auto& w : written)
        emit_sim_activity(app, session_id, std::string(1, w.area), w.word, w.value);
}

}  // namespace

std::vector<std::uint8_t> serve_cnet_request(const CnetSlaveRequest& req, std::uint8_t station,
                                             CnetAreaMemory& memory, AppHandle& app,
                                             std::string_view session_id) {
    const bool bcc = req.bcc;
    auto nak = [&](char upper, std::string_view code) {
        return build_nak_reply(station, letter(upper, bcc), bcc, code);
    };

    switch (req.kind) {
        case CnetSlaveRequest::Kind::Monitor:
            return nak('Y', kNakMonitor);

        case CnetSlaveRequest::Kind::ReadSingle: {
            std::vector<CnetDeviceRef> devices;
            devices.reserve(req.names.size());
            for (const auto& name : req.names) {
                auto d = resolve_cnet_device(name);
                if (!d) return nak('R', kNakDeviceType);
                devices.push_back(*d);
            }
            std::vector<std::vector<std::uint8_t>> blocks;
            blocks.reserve(devices.size());
            {
                std::lock_guard lock(memory.mutex);
                for (const auto& d : devices) blocks.push_back(read_device_image(memory, d));
            }
            return build_rss_reply(station, bcc, blocks);
        }

        case CnetSlaveRequest::Kind::ReadBlock: {
            auto d = resolve_cnet_device(req.device);
            if (!d || d->kind == Kind::Bit) return nak('R', kNakDeviceType);
            const std::uint64_t words = words_per_element(*d) * req.count;
            if (words >= kCnetBlockWordLimit) return nak('R', kNakDataSize);
            if (past_table(d->word, words)) return nak('R', kNakAreaRange);
            std::vector<std::uint8_t> data;
            data.reserve(2 * words);
            {
                std::lock_guard lock(memory.mutex);
                for (std::uint64_t i = 0; i < words; ++i) {
                    auto w = read_area_word(memory, d->area, d->word + i);
                    data.push_back(static_cast<std::uint8_t>(w >> 8));
                    data.push_back(static_cast<std::uint8_t>(w & 0xFF));
                }
            }
            return build_rsb_reply(station, bcc, data);
        }

        case CnetSlaveRequest::Kind::WriteSingle: {
            std::vector<CnetWrittenWord> written;
            {
                std::lock_guard lock(memory.mutex);
                for (const auto& [name, text] : req.writes) {
                    auto data = decode_hex_text(text);
                    if (!data) return nak('W', kNakDataType);
                    auto d = resolve_cnet_device(name);
                    if (!d) return nak('W', kNakDeviceType);
                    switch (write_device_image(memory, *d, *data, written)) {
                        case CnetImageWrite::ShortData:
                            return nak('W', kNakDataType);
                        case CnetImageWrite::OutOfRange:
                            return nak('W', kNakAreaRange);
                        case CnetImageWrite::Written:
                            break;
                    }
                }
            }
            emit_written(app, session_id, written);
            return build_write_ack(station, bcc, false);
        }

        case CnetSlaveRequest::Kind::WriteBlock: {
            auto d = resolve_cnet_device(req.device);
            if (!d || d->kind == Kind::Bit) return nak('W', kNakDeviceType);
            auto data = decode_hex_text(req.data);
            if (!data) return nak('W', kNakDataType);
            const std::uint64_t words = words_per_element(*d) * req.count;
            if (words >= kCnetBlockWordLimit) return nak('W', kNakDataSize);
            if (past_table(d->word, words)) return nak('W', kNakAreaRange);
            std::vector<CnetWrittenWord> written;
            {
                std::lock_guard lock(memory.mutex);
                for (std::uint64_t i = 0; i < words && 2 * i + 1 < data->size(); ++i) {
                    const auto index = d->word + i;
                    const auto value =
                        static_cast<std::uint16_t>((*data)[2 * i] << 8 | (*data)[2 * i + 1]);
                    (void)write_area_word(memory, d->area, index,
                                          value);  // in range: checked above
                    written.push_back({d->area, static_cast<std::uint32_t>(index), value});
                }
            }
            emit_written(app, session_id, written);
            return build_write_ack(station, bcc, true);
        }
    }
    return nak('R', kNakDeviceType);
}

std::optional<std::vector<std::uint8_t>> serve_cnet_frame(std::span<const std::uint8_t> frame,
                                                          std::uint8_t station,
                                                          CnetAreaMemory& memory, AppHandle& app,
                                                          std::string_view session_id) {
    auto req = parse_cnet_request(frame);
    if (!req) {
        emit_comm_log(app, session_id,
                      CommLog::error("Cnet 프레임 오류: " + cnet_error_text(req.error())));
        return std::nullopt;
    }
    if (req->station != station) return std::nullopt;
    return serve_cnet_request(*req, station, memory, app, session_id);
}

void run_cnet_slave(SerialPort port, std::shared_ptr<CnetAreaMemory> memory,
                    std::shared_ptr<std::atomic<bool>> stop, std::uint8_t station, bool /*use_bcc*/,
                    std::string session_id, std::shared_ptr<AppHandle> app) {
    // Whether a request carries a BCC follows its own letter, so one request
    // rule serves with the setting on or off.
    run_serial_slave_loop(port, *stop, *app, session_id, kCnetFraming,
                          [&](std::span<const std::uint8_t> frame) {
                              return serve_cnet_frame(frame, station, *memory, *app, session_id);
                          });
}

}  // namespace ostrada
