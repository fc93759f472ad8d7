#pragma once
// The dispatcher's side of one call's answer.
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "commands/commands.h"
#include "lib/dispatcher.h"

namespace ostrada {

// Answers one call exactly once. A second answer is dropped; a call whose last
// holder lets go without having answered is refused, so that a faulty body
// can leave no caller waiting for ever.
class CallAnswer {
  public:
    CallAnswer(std::shared_ptr<ReplyChannel> reply, std::string command)
        : reply_(std::move(reply)), command_(std::move(command)) {}
    CallAnswer(const CallAnswer&) = delete;
    CallAnswer& operator=(const CallAnswer&) = delete;
    ~CallAnswer() {
        if (!answered_.exchange(true))
            reply_->reject("command `" + command_ + "` ended without an answer");
    }

    void operator()(CommandResult result) {
        if (answered_.exchange(true)) return;
        if (result)
            reply_->resolve(std::move(result.value()));
        else
            reply_->reject(std::move(result.error()));
    }

    void failed(const std::exception_ptr& e) {
        std::string why;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            why = x.what();
        } catch (...) {
            why = "unknown fault";
        }
        (*this)(fail("command `" + command_ + "` failed: " + why));
    }

  private:
    std::shared_ptr<ReplyChannel> reply_;
    std::string command_;
    std::atomic<bool> answered_{false};
};

}  // namespace ostrada
