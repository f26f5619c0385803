// Who the program is: its name, version, identifier and description.
#pragma once

#include <string_view>

#ifndef PELBO_VERSION
#error "PELBO_VERSION comes from the build: CMake's project version"
#endif

namespace pelbo {

inline constexpr std::string_view kProductName = "Pelbo";
inline constexpr std::string_view kAppVersion = PELBO_VERSION;
// Reverse-domain form; the per-user data folder is named after it.
inline constexpr std::string_view kAppIdentifier = "com.pelbo.memo";
inline constexpr std::string_view kAppDescription = "Pelbo — 가장자리에 두는 메모";

}  // namespace pelbo
