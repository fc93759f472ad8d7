#pragma once
// How one call is answered, for every host of the command handler (the window
// shell, the test driver, the tests).
#include <nlohmann/json.hpp>
#include <string>

namespace ostrada {

// Exactly one of the two is called, exactly once, on any thread; the host
// moves the answer to where the page receives it.
class ReplyChannel {
public:
    virtual ~ReplyChannel() = default;
    virtual void resolve(nlohmann::ordered_json value) = 0;
    virtual void reject(std::string text) = 0;
};

}  // namespace ostrada
