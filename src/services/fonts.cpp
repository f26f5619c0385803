// The font commands. The clean-up of font overrides works on "memos.json"
// itself, holding its write lock from the read to the rename, so a page save
// that arrives meanwhile lands after it instead of being overwritten by it.
#include "services/fonts.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/json_files.h"
#include "core/registry.h"
#include "core/router.h"
#include "core/shell.h"
#include "core/window_kinds.h"

namespace pelbo {
namespace {

namespace fs = std::filesystem;

bool starts_with_ascii_nocase(std::string_view text, size_t at, std::string_view word) {
    // Callers never pass an `at` beyond text.size(), so the subtraction does not wrap; a word that
    // would run past the end fails before any bytes are compared.
    if (text.size() - at < word.size()) return false;
    return g_ascii_strncasecmp(text.data() + at, word.data(), word.size()) == 0;
}

// ASCII white space as the removal before "face=" counts it (no vertical tab).
bool removable_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Where an unquoted attribute value ends: the first white-space character
// (any Unicode white space) or ">".
size_t unquoted_value_end(std::string_view tag, size_t from) {
    size_t i = from;
    while (i < tag.size()) {
        if (tag[i] == '>') return i;
        const gunichar c = g_utf8_get_char_validated(tag.data() + i, static_cast<gssize>(tag.size() - i));
        // -1 marks an invalid sequence and -2 one cut short by the end of the tag; in both cases
        // only one byte is consumed, so the loop always moves on.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++i;  // a stray byte is part of the value
            continue;
        }
        if (g_unichar_isspace(c)) return i;
        i = static_cast<size_t>(g_utf8_next_char(tag.data() + i) - tag.data());
    }
    return i;
}

// One font tag (from "<" to its ">" included) without its face attributes.
size_t strip_tag(std::string_view tag, std::string& out) {
    size_t spots = 0;
    size_t c = 0;
    while (true) {
        size_t face = std::string_view::npos;
        // The search resumes from c, just past the last removed value, so each face= of the tag is
        // found once and no removed text is searched again.
        for (size_t i = c; i + 5 <= tag.size(); ++i)
            if (starts_with_ascii_nocase(tag, i, "face=")) {
                face = i;
                break;
            }
        if (face == std::string_view::npos) {
            out.append(tag.substr(c));
            return spots;
        }
        const size_t value = face + 5;
        size_t end = value;
        if (value < tag.size() && (tag[value] == '"' || tag[value] == '\'')) {
            // A missing closing quote (the editor never writes one) takes the
            // value up to the tag's ">".
            const size_t close = tag.find(tag[value], value + 1);
            // For `<font face="Arial">` the value starts at 11, the closing quote is at 17 and end
            // becomes 18, the ">"; the output is "<font>" with one spot. A missing quote, or one
            // that is the tag's last byte, also ends at the ">", so the tag stays closed.
            end = (close == std::string_view::npos || close >= tag.size() - 1) ? tag.size() - 1 : close + 1;
        } else {
            end = unquoted_value_end(tag, value);
        }
        size_t start = face;
        while (start > c && removable_space(tag[start - 1])) --start;
        out.append(tag.substr(c, start - c));
        ++spots;
        c = end;
    }
}

json overrides_json(const FontOverrides& found) { return json{{"memos", found.memos}, {"spots", found.spots}}; }

// The HTML of every memo of the array, by its place in it.
struct MemoHtml {
    json document;
    // Each pair is the memo's index in the array and its html; memos that are not objects, or
    // whose html is missing or not a string, are left out.
    std::vector<std::pair<size_t, std::string>> html;
};

// Keeps the whole parsed array so that clear_overrides can write back every memo, changed or not.
// A file that cannot be read or is not an array gives none.
std::optional<MemoHtml> collect_memo_html(const fs::path& memos) {
    auto document = read_json(memos);
    if (!document || !document->is_array()) return std::nullopt;
    MemoHtml out;
    for (size_t i = 0; i < document->size(); ++i) {
        const json& memo = (*document)[i];
        if (!memo.is_object()) continue;
        auto it = memo.find("html");
        if (it != memo.end() && it->is_string()) out.html.emplace_back(i, it->get<std::string>());
    }
    out.document = std::move(*document);
    return out;
}

void send_fonts(App& app) {
    // With no main window there is no page to tell, so nothing is sent.
    if (!app.shell || !app.shell->find_window(window_label(WindowKind::Main))) return;
    const json payload = with_state(app, [](AppState& state) { return fonts_event_payload(state.settings); });
    app.shell->send_event("ui:fonts", payload);
}

// `field` picks the Settings member to set (editorFont or tabFont); a blank name stores none. The
// settings are saved under the state lock first, then the fonts event and the change notice go
// out, and the reply comes last.
void set_font(App& app, CommandCall& call, const Args& args, std::optional<std::string> Settings::*field) {
    const std::optional<std::string> name = stored_font_name(args.text("name"));
    with_state(app, [&](AppState& state) {
        state.settings.*field = name;
        settings_to_json(app, state);
    });
    send_fonts(app);
    notify_settings_changed(app);
    call.reply->resolve(nullptr);
}

void list_fonts(App& app, CommandCall& call, const Args&) { call.reply->resolve(cached_font_list(app)); }

void font_override_count(App& app, CommandCall& call, const Args&) {
    call.reply->resolve(overrides_json(count_font_overrides(app)));
}

// Names the safety copy with the current time in nanoseconds; fs::copy_file with
// copy_options::none fails rather than replace an existing file of that name.
std::string backup_name() {
    return "memos-글씨체통일전-" + decimal_text(now_nanos()) + ".json";
}

json clear_overrides(App& app) {
    const fs::path memos = memos_path(app);
    // The lock is taken before the read and kept until the rename, then released by held.unlock()
    // before any event goes out.
    auto held = hold_file_writes(memos);
    auto collected = collect_memo_html(memos);
    if (!collected) return json{{"ok", false}};
    FontOverrides found;
    std::vector<std::pair<size_t, std::string>> changed;
    for (const auto& [index, html] : collected->html) {
        auto [clean, spots] = strip_font_faces(html);
        if (spots == 0) continue;
        ++found.memos;
        found.spots += spots;
        changed.emplace_back(index, std::move(clean));
    }
    // With nothing to strip, no backup is made and the memo file is not written.
    if (found.spots == 0) return json{{"ok", true}, {"memos", 0}, {"spots", 0}};

    const fs::path folder = backups_dir(app);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The safety copy is taken from the file on disk before any change; if it fails, the memo file
    // is left as it was.
    if (!fs::copy_file(memos, folder / backup_name(), fs::copy_options::none, ec) || ec) {
        debug_log(app, "글씨체 통일: 백업 실패 " + ec.message());
        return json{{"ok", false}, {"reason", "backup"}};
    }
    json& document = collected->document;
    for (auto& [index, clean] : changed)
        if (index < document.size()) document[index]["html"] = std::move(clean);
    // The held variant writes while this thread still has the lock taken above.
    if (!write_json_atomic_held(memos, document)) {
        debug_log(app, "글씨체 통일: memos.json 쓰기 실패");
        return json{{"ok", false}, {"reason", "write"}};
    }
    held.unlock();
    if (app.shell) {
        // The pages are told to reload the rewritten file; the toast, with the memo and spot
        // counts, goes out only when a main window exists.
        app.shell->send_event("memos:reload", nullptr);
        if (app.shell->find_window(window_label(WindowKind::Main)))
            app.shell->send_event("ui:toast", "메모 " + std::to_string(found.memos) + "개 · " +
                                                  std::to_string(found.spots) + "곳을 기본 글씨체로 바꿨어요");
    }
    json answer = overrides_json(found);
    answer["ok"] = true;
    return answer;
}

void font_override_clear(App& app, CommandCall& call, const Args&) { call.reply->resolve(clear_overrides(app)); }

}  // namespace

// A font pattern may carry several family names; n counts up until no more match, so each is
// taken. The list is then sorted and duplicates dropped, and every fontconfig object made here is
// destroyed.
std::vector<std::string> installed_font_families() {
    std::vector<std::string> names;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return names;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, fields);
    if (fonts) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* family = nullptr;
            for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
                names.emplace_back(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> cached_font_list(App& app) {
    auto cached = with_state(app, [](AppState& state) { return state.font_list_cache; });
    // A filled cache is answered straight away, even when it is an empty list.
    if (cached) return *cached;
    // Listed without the state lock: fontconfig may take a moment.
    std::vector<std::string> names = installed_font_families();
    return with_state(app, [&](AppState& state) {
        // Another thread may have filled the cache while this one was listing; the first list
        // stored is kept, and both callers get that one.
        if (!state.font_list_cache) state.font_list_cache = names;
        return *state.font_list_cache;
    });
}

json fonts_event_payload(const Settings& s) {
    json fonts = json::object();
    fonts["editor"] = s.editorFont ? json(*s.editorFont) : json(nullptr);
    const auto& tab = s.tabFont ? s.tabFont : s.editorFont;
    fonts["tab"] = tab ? json(*tab) : json(nullptr);
    return fonts;
}

std::optional<std::string> stored_font_name(const std::string& name) {
    // An empty name counts as blank too, since all_of is true on an empty range.
    const bool blank = std::all_of(name.begin(), name.end(), [](char c) { return g_ascii_isspace(c); });
    if (blank) return std::nullopt;
    return name;
}

// For `a<b><font face=x>c` the "<b>" is copied as it stands and the font tag loses " face=x",
// giving `a<b><font>c` and a count of 1.
std::pair<std::string, size_t> strip_font_faces(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    size_t spots = 0;
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) break;
        out.append(html.substr(i, lt - i));
        // Any "<" that does not begin "<font" (any case) is copied, and the scan moves on by one
        // byte.
        if (!starts_with_ascii_nocase(html, lt, "<font")) {
            out += '<';
            i = lt + 1;
            continue;
        }
        const size_t gt = html.find('>', lt);
        // A "<font" with no ">" after it is not touched: the loop stops, and the text from that
        // "<" on is copied unchanged.
        if (gt == std::string_view::npos) {
            i = lt;
            break;
        }
        spots += strip_tag(html.substr(lt, gt - lt + 1), out);
        i = gt + 1;
    }
    // After a final tag i equals html.size(); the min keeps substr in range, and whatever remains
    // from i is copied unchanged.
    out.append(html.substr(std::min(i, html.size())));
    return {std::move(out), spots};
}

// Uses the same stripping as the clean-up but only keeps the counts, and reads the file without
// taking its write lock.
FontOverrides count_font_overrides(App& app) {
    FontOverrides found;
    auto collected = collect_memo_html(memos_path(app));
    if (!collected) return found;
    for (const auto& [index, html] : collected->html) {
        const size_t spots = strip_font_faces(html).second;
        if (spots > 0) ++found.memos;
        found.spots += spots;
    }
    return found;
}

void register_font_commands() {
    register_command("list_fonts", list_fonts);
    register_command("settings_set_editor_font", [](App& app, CommandCall& call, const Args& args) {
        set_font(app, call, args, &Settings::editorFont);
    });
    register_command("settings_set_tab_font", [](App& app, CommandCall& call, const Args& args) {
        set_font(app, call, args, &Settings::tabFont);
    });
    register_command("font_override_count", font_override_count);
    register_command("font_override_clear", font_override_clear);
}

}  // namespace pelbo
