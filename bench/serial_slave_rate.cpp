// Serial slave request rate on a pty: one libmodbus RTU master reading 10
// holding registers in a loop, against our Modbus RTU slave session and
// against a libmodbus RTU slave, in the same run. Prints both rates, the
// median round trip of each and the ratio ours / libmodbus.
#include <cstdio>
#include <memory>
#include <string>

#include "bench_support.h"
#include "commands/commands.h"
#include "session/session_manager.h"

using namespace ostrada;

namespace {

using bench::QuietApp;

// Many short passes, alternating, so that a busy spell of the machine falls
// on both sides alike.
constexpr int kWarmUp = 50;
constexpr int kRounds = 500;
constexpr int kPasses = 10;

std::vector<double> time_ours() {
    bench::PtyPair pty;
    if (!pty.ok()) return {};
    auto app = std::make_shared<QuietApp>();
    SessionManager manager;
    SerialSettings line{pty.a(), bench::kBaud, 8, SerialParity::None, 1};
    auto opened = open_session(manager, app, "slave", ModbusRtuSlave{line, 1});
    if (!opened) {
        std::fprintf(stderr, "our slave: %s\n", opened.error().display().c_str());
        return {};
    }
    auto samples = bench::libmodbus_master_rounds(pty.b(), kWarmUp, kRounds);
    close_session(manager, "slave");
    return samples;
}

std::vector<double> time_libmodbus() {
    bench::PtyPair pty;
    if (!pty.ok()) return {};
    bench::LibmodbusSlave slave(pty.a());
    if (!slave.ok()) return {};
    return bench::libmodbus_master_rounds(pty.b(), kWarmUp, kRounds);
}

}  // namespace

int main() {
    // Alternate the two so that neither gets a quieter machine than the other.
    std::vector<double> ours, theirs;
    for (int pass = 0; pass < kPasses; ++pass) {
        auto a = time_ours();
        auto b = time_libmodbus();
        if (a.empty() || b.empty()) {
            std::fprintf(stderr, "serial_slave_rate: a run failed\n");
            return 1;
        }
        ours.insert(ours.end(), a.begin(), a.end());
        theirs.insert(theirs.end(), b.begin(), b.end());
    }
    // The rate is that of the median round trip: one master waits for each
    // reply, so requests per second are 1 / round trip, and the median keeps a
    // stall of the machine from standing in for the slave's speed. The rate
    // over the whole run is printed beside it.
    const double rate_ours = 1e6 / bench::median(ours);
    const double rate_theirs = 1e6 / bench::median(theirs);
    const double run_ours = ours.size() / (bench::sum(ours) / 1e6);
    const double run_theirs = theirs.size() / (bench::sum(theirs) / 1e6);
    std::printf("our Modbus RTU slave (libmodbus master, FC3 x10, pty): %.0f requests/s "
                "(median round trip %.1f us; %.0f/s over the run, %zu requests)\n",
                rate_ours, bench::median(ours), run_ours, ours.size());
    std::printf("libmodbus RTU slave  (same master):                    %.0f requests/s "
                "(median round trip %.1f us; %.0f/s over the run, %zu requests)\n",
                rate_theirs, bench::median(theirs), run_theirs, theirs.size());
    std::printf("ratio ours / libmodbus (rate): %.2f (target >= 0.80); over the run %.2f\n",
                rate_ours / rate_theirs, run_ours / run_theirs);
    return 0;
}
