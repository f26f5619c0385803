// The editor's two native commands: choosing a file to link and opening a
// link with the desktop's default handler.
#pragma once

#include <optional>
#include <string>

namespace pelbo {

// What open_url may hand to the system opener for a link text: an http or
// https address with a host, a mailto address, or an absolute path of an
// existing local file or folder (as a file:// address). Anything else, such
// as other schemes, relative paths or text with control characters, answers
// none and is not opened.
std::optional<std::string> openable_uri(const std::string& link);

// The chosen path as page text: valid UTF-8, invalid bytes replaced.
std::string file_link_text(const std::string& chosen_path);

// pick_file_link and open_url. Calling it again changes nothing.
void register_memo_commands();

}  // namespace pelbo
