#include "shell/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "lib/dispatcher.h"
#include "session/session_manager.h"

namespace ostrada {

namespace {

constexpr int kFatalExit = 101;
constexpr std::size_t kContextStack = 8u << 20;

[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "ostrada: %s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(kFatalExit);
}

// Builds the application context on a thread with an 8 MiB stack and waits
// for it.
std::optional<AppContext> build_context_on_own_thread() {
    struct Job {
        std::optional<AppContext> context;
    } job;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) fatal("cannot create the context thread");
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            pthread_setname_np(pthread_self(), "ostrada-context");
            auto* j = static_cast<Job*>(p);
            try {
                j->context = build_app_context();
            } catch (...) {
                j->context.reset();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal(std::string("cannot create the context thread: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

}  // namespace

int run(ShellOptions options) {
    ShellBuilder builder;
    if (!builder.status()) fatal("running the application failed: " + builder.status().error());
    builder.plugin(opener_plugin()).plugin(dialog_plugin());
    builder.manage(std::make_shared<SessionManager>());
    builder.invoke_handler([](const Invocation& call) {
        SessionManager* manager = call.state.get<SessionManager>();
        if (!manager) return false;
        return dispatch_command(CommandContext{call.app, *manager}, call.name, call.args,
                                call.reply);
    });

    auto context = build_context_on_own_thread();
    if (!context) fatal("building the application context failed");

    auto app = builder.build(std::move(*context), options);
    if (!app) fatal("running the application failed: " + app.error());
    // The window is gone when the loop ends; the sessions still open close as
    // the application and its managed state go (the manager joins every
    // worker thread), so nothing runs under a destructor.
    return app.value()->run();
}

}  // namespace ostrada
