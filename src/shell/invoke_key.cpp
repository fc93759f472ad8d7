/*
 * Makes the per-run invoke key from the kernel's random source and checks a given key against it
 * without an early exit. The key is hex so that it can travel as text.
 */
#include "shell/invoke_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace ostrada {

Result<std::string, std::string> make_invoke_key() {
    std::uint8_t bytes[16];
    std::size_t got = 0;
    // getrandom may fill fewer bytes than asked or be interrupted; the loop retries on EINTR and
    // continues from `got` until all 16 are filled.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("no random bytes for the invoke key: " +
                        std::generic_category().message(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    // Each byte becomes two digits, high nibble first: 0x0f gives "0f".
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

bool invoke_key_matches(std::string_view expected, std::string_view given) {
    if (expected.size() != given.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return diff == 0;
}

}  // namespace ostrada
