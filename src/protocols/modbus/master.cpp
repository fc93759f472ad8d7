#include "protocols/modbus/master.h"

#include <utility>

#include "core/hex.h"
#include "session/events.h"
#include "session/session.h"
#include "session/session_manager.h"
#include "session/transaction.h"

namespace ostrada {

namespace {

const json::Record<ModbusRequest>& modbus_request_record() {
    static const auto record = json::Record<ModbusRequest>("ModbusRequest")
                                   .field("unitId", &ModbusRequest::unitId)
                                   .field("function", &ModbusRequest::function)
                                   .field("address", &ModbusRequest::address)
                                   .field("quantity", &ModbusRequest::quantity)
                                   .field("values", &ModbusRequest::values)
                                   .field("coils", &ModbusRequest::coils);
    return record;
}

// What a request takes from its session, copied out under the manager lock.
struct MasterView {
    std::shared_ptr<Transport> transport;
    std::shared_ptr<std::atomic<std::uint16_t>> counter;
    Millis timeout{0};
    std::uint32_t retries = 0;
    WireFormat wireFormat = WireFormat::Rtu;
};

SessionResult<MasterView> find_modbus_master(SessionManager& manager, const std::string& id) {
    auto master = manager.find_master(id, [](WireFormat f) { return f != WireFormat::Cnet; });
    if (!master) return fail(std::move(master).error());
    return MasterView{master->transport, master->transactionCounter, master->timeout,
                      master->retries, master->wireFormat};
}

}  // namespace

nlohmann::ordered_json to_json(const ModbusResponse& r) {
    using ojson = nlohmann::ordered_json;
    // Built in its final size and order: one answer per request.
    ojson j = ojson::object();
    auto& fields = j.get_ref<ojson::object_t&>();
    fields.reserve(5);
    fields.emplace_back("registers", r.registers ? ojson(*r.registers) : ojson(nullptr));
    fields.emplace_back("bits", r.bits ? ojson(*r.bits) : ojson(nullptr));
    fields.emplace_back("elapsedMs", r.elapsedMs);
    fields.emplace_back("txHex", r.txHex);
    fields.emplace_back("rxHex", r.rxHex);
    return j;
}

json::ReadResult<ModbusRequest> read_modbus_request(const nlohmann::json& value) {
    return modbus_request_record().read(value);
}

void run_modbus_request(const std::shared_ptr<AppHandle>& app, SessionManager& manager,
                        const std::string& session_id, const ModbusRequest& request,
                        ModbusRequestDone done) {
    auto view = find_modbus_master(manager, session_id);
    if (!view) return done(fail(view.error().display()));

    auto pdu = modbus_request_pdu(request);
    if (!pdu) return done(fail(SessionError::invalid_request(std::move(pdu).error()).display()));

    std::vector<std::uint8_t> frame;
    ModbusFraming framing;
    if (view->wireFormat == WireFormat::Mbap) {
        // The id is taken and the counter advanced in one step, so requests
        // running at once on the session never share an id; 65,535 wraps to 0.
        const std::uint16_t tid = view->counter->fetch_add(1);
        frame = mbap_frame(tid, request.unitId, *pdu);
        framing = ModbusFraming::Mbap;
    } else {
        frame = rtu_frame(request.unitId, *pdu);
        framing = ModbusFraming::Rtu;
    }

    ExchangeRequest ex;
    ex.app = app;
    ex.sessionId = session_id;
    ex.frameHex = to_hex(frame);
    ex.frame = std::move(frame);
    ex.timeout = view->timeout;
    ex.transport = std::move(view->transport);
    ex.retries = view->retries;
    // A serial master and a TCP client with RTU framing both read RTU replies;
    // on a socket there is no silence, so the deadline ends a reply of
    // unknown length.
    const bool serial = std::holds_alternative<SerialPort>(ex.transport->channel);
    ex.framing = view->wireFormat == WireFormat::Mbap ? &kMbapFraming
                 : serial                             ? &kRtuFraming
                                                      : &kRtuOverTcpFraming;
    // An exception reply is the device's own whole answer; anything else
    // the checks refuse may leave bytes on the line.
    ex.refuses = [framing, request_pdu = *pdu](std::span<const std::uint8_t> reply) {
        auto values = check_modbus_reply(framing, request_pdu, reply);
        return !values && !std::holds_alternative<ModbusError::Exception>(values.error().kind);
    };
    std::string tx_hex = ex.frameHex;

    transact(std::move(ex), [app, session_id, framing, request_pdu = std::move(pdu).value(),
                             tx_hex = std::move(tx_hex),
                             done = std::move(done)](ExchangeResult result) mutable {
        // The runner has logged its own failure already.
        if (!result) return done(fail(result.error().display()));
        const auto& reply = result->bytes;
        auto values = check_modbus_reply(framing, request_pdu, reply);
        if (!values) {
            std::string text = SessionError::protocol(modbus_error_text(values.error())).display();
            emit_comm_log(*app, session_id, CommLog::error(text));
            return done(fail(std::move(text)));
        }
        done(ModbusResponse{std::move(values->registers), std::move(values->bits),
                            result->elapsedMs, std::move(tx_hex), to_hex(reply)});
    });
}

}  // namespace ostrada
