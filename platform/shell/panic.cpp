/*
 * Writes the message and a newline to standard error, flushes it, then throws Panic with the same
 * text.
 */
#include "panic.hpp"

#include <cstdio>

namespace kelm::shell {

void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    throw Panic(std::string(message));
}

}  // namespace kelm::shell
