// A broken expectation of the program itself (a thread that cannot start, a
// constant that does not parse, a table that lists a name twice) is never
// recovered from: the message goes to standard error and the process ends.
#pragma once

#include <string_view>

namespace pelbo {

[[noreturn]] void internal_fault(std::string_view message);

}  // namespace pelbo
