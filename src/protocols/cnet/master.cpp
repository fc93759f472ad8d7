/*
 * Runs one Cnet request on a master session. It finds the session's Cnet master settings, builds
 * the request frame, hands it to transact with a check that can refuse a reply, and decodes the
 * reply into a CnetResponse given to the caller's callback. The JSON readers turn request
 * arguments into CnetCommand, RegisterMode and CnetRequest values through function-local static
 * tables built on first use. The expected reply is computed once from the request and the BCC
 * setting, and both the refusal check and the final decode use it.
 */
#include "protocols/cnet/master.h"

#include <utility>

#include "core/hex.h"
#include "session/events.h"
#include "session/session.h"
#include "session/session_manager.h"
#include "session/transaction.h"

namespace ostrada {

namespace {

const json::UnitEnum<CnetCommand>& command_enum() {
    static const json::UnitEnum<CnetCommand> e("CnetCommand",
                                               {{"rss", CnetCommand::Rss},
                                                {"rsb", CnetCommand::Rsb},
                                                {"wss", CnetCommand::Wss},
                                                {"wsb", CnetCommand::Wsb},
                                                {"monitorRegister", CnetCommand::MonitorRegister},
                                                {"monitorExecute", CnetCommand::MonitorExecute}},
                                               false);
    return e;
}

const json::UnitEnum<RegisterMode>& register_mode_enum() {
    static const json::UnitEnum<RegisterMode> e(
        "RegisterMode", {{"rss", RegisterMode::Rss}, {"rsb", RegisterMode::Rsb}}, false);
    return e;
}

// The command and registerMode fields are read through the enum tables above rather than a default
// reader.
const json::Record<CnetRequest>& cnet_request_record() {
    static const auto record =
        json::Record<CnetRequest>("CnetRequest")
            .field("stationNo", &CnetRequest::stationNo)
            .field("command", &CnetRequest::command, read_cnet_command)
            .field("devices", &CnetRequest::devices)
            .field("device", &CnetRequest::device)
            .field("count", &CnetRequest::count)
            .field("values", &CnetRequest::values)
            .field("regNo", &CnetRequest::regNo)
            .field("registerMode", &CnetRequest::registerMode, read_register_mode);
    return record;
}

// Only the parts of a found master that one exchange needs: its transport, its reply timeout, and
// whether frames carry a BCC.
struct CnetMasterView {
    std::shared_ptr<Transport> transport;
    Millis timeout{0};
    bool useBcc = false;
};

// Only a master whose wire format is Cnet is accepted; a missing session or one of another format
// comes back as the manager's error.
SessionResult<CnetMasterView> find_cnet_master(SessionManager& manager, const std::string& id) {
    auto master = manager.find_master(id, [](WireFormat f) { return f == WireFormat::Cnet; });
    if (!master) return fail(std::move(master).error());
    return CnetMasterView{master->transport, master->timeout, master->useBcc};
}

// A missing optional becomes JSON null, so its key still appears in the output.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const CnetResponse& r) {
    nlohmann::ordered_json j;
    j["values"] = or_null(r.values);
    j["elapsedMs"] = r.elapsedMs;
    j["txHex"] = r.txHex;
    j["rxHex"] = r.rxHex;
    j["nakCode"] = or_null(r.nakCode);
    return j;
}

json::ReadResult<CnetCommand> read_cnet_command(const nlohmann::json& value) {
    return command_enum().read(value);
}
json::ReadResult<RegisterMode> read_register_mode(const nlohmann::json& value) {
    return register_mode_enum().read(value);
}
json::ReadResult<CnetRequest> read_cnet_request(const nlohmann::json& value) {
    return cnet_request_record().read(value);
}

void run_cnet_request(const std::shared_ptr<AppHandle>& app, SessionManager& manager,
                      const std::string& session_id, const CnetRequest& request,
                      CnetRequestDone done) {
    // Every failure path calls done once and returns, so no exchange starts after a refusal.
    auto view = find_cnet_master(manager, session_id);
    if (!view) return done(fail(view.error().display()));

    // The BCC flag chooses the frame built, the framing used to cut the reply and the reply
    // expected, so all three agree.
    auto frame = cnet_request_frame(request, view->useBcc);
    if (!frame)
        return done(fail(SessionError::invalid_request(std::move(frame).error()).display()));

    ExchangeRequest ex;
    ex.app = app;
    ex.sessionId = session_id;
    ex.frameHex = to_hex(*frame);
    ex.frame = std::move(frame).value();
    ex.timeout = view->timeout;
    ex.transport = std::move(view->transport);
    // The request is sent once, with no resend.
    ex.retries = 0;
    ex.framing = view->useBcc ? &kCnetBccFraming : &kCnetFraming;
    // The hex text is copied before ex is moved into transact, so the response can still report
    // what was sent.
    std::string tx_hex = ex.frameHex;
    CnetExpectedReply expected = cnet_expected_reply(request, view->useBcc);
    // A NAK is the device's own whole answer; anything the checks refuse may
    // leave bytes on the line.
    ex.refuses = [expected](std::span<const std::uint8_t> reply) {
        return !decode_cnet_reply(reply, expected);
    };

    // The callback may run later on another thread, so it captures its own copies of the session
    // id, sent text and expected reply rather than referring to the request.
    transact(std::move(ex), [app, session_id, tx_hex = std::move(tx_hex),
                             expected = std::move(expected),
                             done = std::move(done)](ExchangeResult result) mutable {
        if (!result) return done(fail(result.error().display()));
        const auto& reply = result->bytes;
        // Decoding again here yields the values; the refusal check above kept only whether
        // decoding succeeded.
        auto decoded = decode_cnet_reply(reply, expected);
        if (!decoded) {
            std::string text = cnet_error_text(decoded.error());
            emit_comm_log(*app, session_id, CommLog::error(text));
            return done(fail(SessionError::protocol(std::move(text)).display()));
        }
        // A NAK gets an error log entry but is still passed to done as a response, with its code
        // in nakCode.
        if (decoded->nakCode)
            emit_comm_log(*app, session_id, CommLog::error(cnet_nak_message(*decoded->nakCode)));
        done(CnetResponse{std::move(decoded->values), result->elapsedMs, std::move(tx_hex),
                          to_hex(reply), std::move(decoded->nakCode)});
    });
}

}  // namespace ostrada
