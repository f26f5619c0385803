// The script every page gets at document start: the shell's page global
// `window.__PELBO__` (commands, events, asset addresses, the own window).
#pragma once

#include <string>
#include <string_view>

namespace pelbo {

// The page global for a window with this label.
std::string page_global_script(std::string_view label);

// Name of the script message handler of commands and of window calls.
inline constexpr const char* kCommandHandler = "pelbo";
inline constexpr const char* kWindowHandler = "pelboWindow";

}  // namespace pelbo
