// The dispatcher's answer to one call: exactly one answer reaches the host,
// whatever the body does with it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/answer.h"

using namespace ostrada;

namespace {

class Recording : public ReplyChannel {
  public:
    void resolve(ojson value) override { answers.push_back("ok " + value.dump()); }
    void reject(std::string text) override { answers.push_back("err " + text); }
    std::vector<std::string> answers;
};

TEST(CallAnswer, ExactlyOneAnswerWhateverTheBodyDoes) {
    struct Case {
        const char* what;
        void (*body)(CallAnswer&);
        const char* expected;
    } cases[] = {
        // A body that drops its answer (a task lost on the way, a callback
        // never called) must not leave the page waiting.
        {"lets go without answering", [](CallAnswer&) {}, "err command `sim_read` ended without an answer"},
        {"resolves twice", [](CallAnswer& a) {
             a(CommandResult(ojson(1)));
             a(CommandResult(ojson(2)));
         },
         "ok 1"},
        {"rejects, then resolves", [](CallAnswer& a) {
             a(fail(std::string("no")));
             a(CommandResult(ojson(2)));
         },
         "err no"},
        {"throws", [](CallAnswer& a) {
             try {
                 throw std::runtime_error("broken");
             } catch (...) {
                 a.failed(std::current_exception());
             }
         },
         "err command `sim_read` failed: broken"},
    };
    for (const auto& c : cases) {
        auto reply = std::make_shared<Recording>();
        {
            auto answer = std::make_shared<CallAnswer>(reply, "sim_read");
            c.body(*answer);
        }
        EXPECT_EQ(reply->answers, std::vector<std::string>{c.expected}) << c.what;
    }
}

}  // namespace
