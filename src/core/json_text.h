// JSON text: parsing what files and pages hold, and the pretty form the
// program stores. Memo files reach tens of megabytes, so both directions
// avoid the JSON library's byte-at-a-time paths while giving its results.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelbo {

using json = nlohmann::json;

// The deepest nesting of arrays and objects accepted in JSON that the program
// reads from files or receives from pages. The JSON library writes values out
// recursively, so deeper input could exhaust the stack; no memo comes near it.
inline constexpr size_t kMaxJsonDepth = 512;

// Whether the text nests arrays and objects deeper than `limit`, counting
// brackets outside strings. The text need not be valid JSON; one linear pass.
bool json_nesting_exceeds(std::string_view text, size_t limit = kMaxJsonDepth);

// Parses one JSON document into the value the JSON library's own parser
// gives (non-negative integers unsigned, the last of repeated keys kept);
// none on a syntax error or on nesting deeper than kMaxJsonDepth.
std::optional<json> parse_json_text(std::string_view text);

// The pretty-printed bytes that write_json_atomic stores, byte for byte the
// JSON library's dump(2) without ASCII escaping: two-space indent, keys in
// byte order, no final line break. None when a text is not UTF-8.
std::optional<std::string> json_file_text(const json& value);

// The same bytes handed to `sink` in pieces of about a megabyte, so a large
// file is never held whole; the sink answers false to stop. False when the
// sink stopped or a text is not UTF-8 (the pieces so far are then worthless).
using JsonTextSink = std::function<bool(std::string_view)>;
bool write_json_file_text(const json& value, const JsonTextSink& sink);

// Replaces unpaired UTF-16 surrogate escapes ("\ud800") in JSON text by
// "\ufffd" and invalid UTF-8 by U+FFFD, so that page JSON always parses.
std::string repair_json_text(std::string_view text);

}  // namespace pelbo
