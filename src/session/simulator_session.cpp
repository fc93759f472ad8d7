/*
 * Stops a simulator: it raises the shared stop flag, asks each jthread to stop and joins them in
 * order, then releases the threads, the memory and the flag.
 */
#include "session/simulator_session.h"

namespace ostrada {

namespace {

template <class Sim>
void stop_threads(Sim& sim) {
    if (sim.stopFlag) sim.stopFlag->store(true);
    for (auto& t : sim.threads) t.request_stop();
    for (auto& t : sim.threads) {
        if (t.joinable()) t.join();
    }
    sim.threads.clear();
    sim.memory.reset();
    sim.stopFlag.reset();
}

}  // namespace

void stop_simulator(ModbusSimulator& sim) {
    stop_threads(sim);
}
void stop_simulator(CnetSimulator& sim) {
    stop_threads(sim);
}

}  // namespace ostrada
