/*
 * Prints the message on its own line to standard error, flushes it, then aborts.
 */
#include "core/fault.h"

#include <cstdio>
#include <cstdlib>

namespace pelbo {

void internal_fault(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace pelbo
