// A flood of libmodbus TCP clients on 127.0.0.1, each in a closed loop
// reading 10 holding registers of unit 1 for a bounded time.
// Usage: peer_modbus_tcp_flood PORT CLIENTS SECONDS
// Prints "connected" once every client is connected and the loops start,
// then at the end one JSON line:
//   {"requests": answered, "failures": failed, "seconds": s, "perSecond": r}
// Every client stops after the answer to its last request, so a server has
// then received and answered exactly `requests` (+ `failures`) requests.
#include <errno.h>
#include <modbus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const int port = std::atoi(argv[1]);
    const int clients = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    if (port <= 0 || clients <= 0 || clients > 1024 || !(seconds > 0) || seconds > 600) return 2;

    std::atomic<long> requests{0}, failures{0};
    std::atomic<int> ready{0}, broken{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
            modbus_set_slave(ctx, 1);
            modbus_set_response_timeout(ctx, 2, 0);
            if (modbus_connect(ctx) != 0) {
                std::fprintf(stderr, "connect: %s\n", modbus_strerror(errno));
                ++broken;
                ++ready;
                modbus_free(ctx);
                return;
            }
            ++ready;
            while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto end = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
            std::uint16_t regs[10];
            long n = 0, bad = 0;
            while (std::chrono::steady_clock::now() < end) {
                if (modbus_read_registers(ctx, 0, 10, regs) == 10)
                    ++n;
                else
                    ++bad;
            }
            requests += n;
            failures += bad;
            modbus_close(ctx);
            modbus_free(ctx);
        });
    while (ready.load() < clients) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (broken.load() > 0) {
        go = true;
        for (auto& t : threads) t.join();
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("{\"requests\":%ld,\"failures\":%ld,\"seconds\":%.3f,\"perSecond\":%.0f}\n",
                requests.load(), failures.load(), took, requests.load() / took);
    return 0;
}
