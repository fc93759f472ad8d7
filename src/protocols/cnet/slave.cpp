#include "protocols/cnet/slave.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>

#include "wire/cnet/codec.h"
#include "wire/cnet/device.h"
#include "wire/cnet/text.h"
#include "core/hex.h"
#include "session/events.h"
#include "wire/framing.h"
#include "session/serial_slave_loop.h"
#include "transport/serial_port.h"

namespace ostrada {

namespace {

using Kind = CnetDeviceRef::Kind;

// The bytes one element of a device takes in a block or a data image.
std::uint64_t element_bytes(const CnetDeviceRef& d) {
    switch (d.kind) {
        case Kind::Bit:
        case Kind::Byte:
            return 1;
        case Kind::Word:
            return 2;
        case Kind::Words:
            return 2u * d.count;
    }
    return 2;
}

// The byte address of a byte device: byte n is the low (n even) or the high
// (n odd) half of word n / 2.
std::uint64_t byte_address(const CnetDeviceRef& d) {
    return d.word > (UINT64_MAX - 1) / 2 ? UINT64_MAX : 2 * d.word + (d.high ? 1 : 0);
}

CnetDeviceRef byte_element(const CnetDeviceRef& d, std::uint64_t i) {
    CnetDeviceRef e = d;
    const std::uint64_t n = byte_address(d) + i;
    e.word = n / 2;
    e.high = (n & 1) != 0;
    return e;
}

// Whether `elements` elements from the device lie inside the area.
bool inside_area(const CnetDeviceRef& d, std::uint64_t elements) {
    const std::uint64_t n = std::max<std::uint64_t>(elements, 1);
    if (d.kind == Kind::Byte) {
        const std::uint64_t first = byte_address(d);
        return first < 2 * kCnetAreaWords && n <= 2 * kCnetAreaWords - first;
    }
    const std::uint64_t words = (d.kind == Kind::Words ? d.count : 1) * n;
    return words <= kCnetAreaWords && d.word <= kCnetAreaWords - words;
}

// A name the device syntax refuses: one shaped like a device whose address
// is no decimal address lies past the area; anything else is no device name.
std::string_view refusal_of_name(std::string_view name) {
    return cnet_out_of_area_name(name) ? kNakAreaRange : kNakDataType;
}

// A data text that does not decode: odd in length (the field is not what
// its place needs) or holding what is not a hexadecimal digit.
std::string_view refusal_of_data(std::string_view text) {
    return trim_unicode_white_space(text).size() % 2 != 0 ? kNakDataType : kNakNotHex;
}

void emit_written(AppHandle& app, std::string_view session_id,
                  const std::vector<CnetWrittenWord>& written) {
    for (const auto& w : written)
        emit_sim_activity(app, session_id, std::string(1, w.area), w.word, w.value);
}

// Each stored word once, in the order first stored, with its last value.
void note_written(std::vector<CnetWrittenWord>& written, const std::vector<CnetWrittenWord>& more) {
    for (const auto& w : more) {
        auto same = std::find_if(written.begin(), written.end(), [&](const CnetWrittenWord& o) {
            return o.area == w.area && o.word == w.word;
        });
        if (same == written.end())
            written.push_back(w);
        else
            same->value = w.value;
    }
}

}  // namespace

std::vector<std::uint8_t> serve_cnet_request(const CnetSlaveRequest& req, std::uint8_t station,
                                             CnetAreaMemory& memory, AppHandle& app,
                                             std::string_view session_id) {
    const bool bcc = req.bcc;
    // Every NAK repeats the request's letter as received and its type or
    // register number, so that a master can tell what was refused.
    auto nak = [&](std::string_view code) {
        return build_nak_reply(station, req.letter, req.field, bcc, code);
    };

    switch (req.kind) {
        case CnetSlaveRequest::Kind::Refused:
            return nak(req.nakCode);

        case CnetSlaveRequest::Kind::Monitor: {
            // Monitors are not kept: each gets the NAK a PLC gives for a
            // number out of range or never registered.
            const bool register_ = (req.letter | kCnetBccLetterBit) == 'x';
            if (req.regNo && *req.regNo > kCnetMaxMonitorNumber)
                return nak(register_ ? kNakRegisterNumber : kNakExecuteNumber);
            return nak(kNakMonitor);
        }

        case CnetSlaveRequest::Kind::ReadSingle: {
            std::vector<CnetDeviceRef> devices;
            devices.reserve(req.names.size());
            char size_type = 0;
            for (const auto& name : req.names) {
                const auto text = parse_cnet_device(name);
                if (!text) return nak(refusal_of_name(name));
                if (size_type != 0 && text->sizeType != size_type) return nak(kNakMixedTypes);
                size_type = text->sizeType;
                auto d = resolve_cnet_device(name);
                if (!d || !inside_area(*d, 1)) return nak(kNakAreaRange);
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
            if (!d) return nak(refusal_of_name(req.device));
            if (d->kind == Kind::Bit) return nak(kNakDeviceType);
            if (element_bytes(*d) * req.count > kCnetBlockByteLimit) return nak(kNakDataSize);
            if (!inside_area(*d, req.count)) return nak(kNakAreaRange);
            std::vector<std::uint8_t> data;
            data.reserve(element_bytes(*d) * req.count);
            {
                std::lock_guard lock(memory.mutex);
                if (d->kind == Kind::Byte) {
                    for (std::uint64_t i = 0; i < req.count; ++i)
                        data.push_back(read_device_image(memory, byte_element(*d, i)).at(0));
                } else {
                    const std::uint64_t words = element_bytes(*d) / 2 * req.count;
                    for (std::uint64_t i = 0; i < words; ++i) {
                        auto w = read_area_word(memory, d->area, d->word + i);
                        data.push_back(static_cast<std::uint8_t>(w >> 8));
                        data.push_back(static_cast<std::uint8_t>(w & 0xFF));
                    }
                }
            }
            return build_rsb_reply(station, bcc, data);
        }

        case CnetSlaveRequest::Kind::WriteSingle: {
            // Every block is checked before any is stored: a refused request
            // changes nothing.
            std::vector<std::pair<CnetDeviceRef, std::vector<std::uint8_t>>> blocks;
            blocks.reserve(req.writes.size());
            char size_type = 0;
            for (const auto& [name, text] : req.writes) {
                const auto parsed = parse_cnet_device(name);
                if (!parsed) return nak(refusal_of_name(name));
                if (size_type != 0 && parsed->sizeType != size_type) return nak(kNakMixedTypes);
                size_type = parsed->sizeType;
                auto data = decode_hex_text(text);
                if (!data) return nak(refusal_of_data(text));
                auto d = resolve_cnet_device(name);
                if (!d || !inside_area(*d, 1)) return nak(kNakAreaRange);
                if (d->kind == Kind::Bit && (data->empty() || (*data)[0] > 1))
                    return nak(kNakBitData);
                if (data->size() < element_bytes(*d)) return nak(kNakDataType);
                blocks.emplace_back(*d, std::move(*data));
            }
            std::vector<CnetWrittenWord> written;
            {
                std::lock_guard lock(memory.mutex);
                for (const auto& [d, data] : blocks) {
                    std::vector<CnetWrittenWord> stored;
                    (void)write_device_image(memory, d, data, stored);  // checked above
                    note_written(written, stored);
                }
            }
            emit_written(app, session_id, written);
            return build_write_ack(station, bcc, false);
        }

        case CnetSlaveRequest::Kind::WriteBlock: {
            auto d = resolve_cnet_device(req.device);
            if (!d) return nak(refusal_of_name(req.device));
            if (d->kind == Kind::Bit) return nak(kNakDeviceType);
            auto data = decode_hex_text(req.data);
            if (!data) return nak(refusal_of_data(req.data));
            const std::uint64_t size = element_bytes(*d);
            if (size * req.count > kCnetBlockByteLimit) return nak(kNakDataSize);
            if (!inside_area(*d, req.count)) return nak(kNakAreaRange);
            // Data for fewer elements than the count writes only those.
            const std::uint64_t elements = std::min<std::uint64_t>(req.count, data->size() / size);
            std::vector<CnetWrittenWord> written;
            {
                std::lock_guard lock(memory.mutex);
                for (std::uint64_t i = 0; i < elements; ++i) {
                    std::vector<CnetWrittenWord> stored;
                    const auto bytes = std::span(*data).subspan(i * size, size);
                    if (d->kind == Kind::Byte) {
                        (void)write_device_image(memory, byte_element(*d, i), bytes, stored);
                    } else {
                        CnetDeviceRef e = *d;
                        e.word = d->word + i * (size / 2);
                        (void)write_device_image(memory, e, bytes, stored);
                    }
                    note_written(written, stored);
                }
            }
            emit_written(app, session_id, written);
            return build_write_ack(station, bcc, true);
        }
    }
    return nak(kNakDataType);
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
    if (req->error)
        emit_comm_log(app, session_id,
                      CommLog::error("Cnet 프레임 오류: " + cnet_error_text(*req->error)));
    return serve_cnet_request(*req, station, memory, app, session_id);
}

void run_cnet_slave(SerialPort port, std::shared_ptr<CnetAreaMemory> memory,
                    std::shared_ptr<std::atomic<bool>> stop, std::uint8_t station, bool /*use_bcc*/,
                    std::string session_id, std::shared_ptr<AppHandle> app) {
    // Whether a request carries a BCC follows its own letter, so one request
    // rule serves with the setting on or off.
    run_serial_slave_loop(
        port, *stop, *app, session_id, kCnetFraming,
        [&](std::span<const std::uint8_t> frame) {
            return serve_cnet_frame(frame, station, *memory, *app, session_id);
        },
        nullptr,
        [](std::span<const std::uint8_t> frame) -> std::optional<std::string> {
            auto req = parse_cnet_request(frame);
            if (req) return std::nullopt;
            return "Cnet 프레임 오류: " + cnet_error_text(req.error());
        });
}

}  // namespace ostrada
