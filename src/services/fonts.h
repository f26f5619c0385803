// Font settings, the installed font families and the clean-up of font
// overrides (`face` attributes of `font` elements) in the memos.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"

namespace pelbo {

struct App;
using json = nlohmann::json;

// The families fontconfig knows, sorted by byte order, each once.
std::vector<std::string> installed_font_families();

// The font list of the state, filled from fontconfig on first use.
std::vector<std::string> cached_font_list(App& app);

// The "ui:fonts" payload: {"editor": editorFont or null, "tab": tabFont, else
// editorFont, else null}.
json fonts_event_payload(const Settings& settings);

// A font name as stored: none when it is blank, else exactly as given.
std::optional<std::string> stored_font_name(const std::string& name);

// `html` without any face= attribute inside a "<font" tag (any ASCII case),
// with the white space before each; answers the new text and how many were
// removed. Everything else is copied byte for byte.
std::pair<std::string, size_t> strip_font_faces(std::string_view html);

// What a count or a clean-up found.
struct FontOverrides {
    size_t memos = 0;  // memos with at least one
    size_t spots = 0;  // face attributes in all
};

// Counts the overrides in "memos.json"; {0, 0} when it cannot be read as an
// array.
FontOverrides count_font_overrides(App& app);

// list_fonts, settings_set_editor_font, settings_set_tab_font,
// font_override_count and font_override_clear.
void register_font_commands();

}  // namespace pelbo
