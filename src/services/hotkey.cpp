/*
 * Turns the page's key-combination text into an accelerator string and keeps track of the one
 * shortcut grabbed through a backend that is set from outside. A process-wide Registration,
 * guarded by its mutex, holds the backend and the accelerator bound now. set_hotkey_backend must
 * come first, since registering fails while no backend is set. The settings command releases the
 * stored shortcut before binding a new one and binds the old one again if the new one fails. While
 * a combination is being recorded, the stored shortcut is released until recording ends.
 */
#include "services/hotkey.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/app.h"
#include "core/damaged_files.h"
#include "core/debug_log.h"
#include "core/router.h"
#include "services/tray.h"

namespace pelbo {
namespace {

struct Registration {
    std::mutex mutex;
    HotkeyBackend* backend = nullptr;
    std::optional<std::string> bound;  // the accelerator grabbed now
};

Registration& registration() {
    // A function-local static, so it is built once, on first use, even when several threads call
    // at once.
    static Registration r;
    return r;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Several spellings share a modifier: "cmd", "command" and "meta" all become <Super>.
std::optional<std::string_view> modifier_of(const std::string& word) {
    static const std::unordered_map<std::string, std::string_view> table = {
        {"ctrl", "<Control>"}, {"control", "<Control>"}, {"alt", "<Alt>"},     {"option", "<Alt>"},
        {"shift", "<Shift>"},  {"super", "<Super>"},     {"cmd", "<Super>"},   {"command", "<Super>"},
        {"meta", "<Super>"},
    };
    auto it = table.find(word);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// The page's physical key codes (less their "Key"/"Digit" prefix) as X key names.
std::string key_name_of(std::string_view token) {
    static const std::unordered_map<std::string, std::string> table = {
        {"space", "space"},         {"arrowup", "Up"},          {"arrowdown", "Down"},
        {"arrowleft", "Left"},      {"arrowright", "Right"},    {"enter", "Return"},
        {"numpadenter", "KP_Enter"}, {"escape", "Escape"},      {"backspace", "BackSpace"},
        {"tab", "Tab"},             {"minus", "minus"},         {"equal", "equal"},
        {"bracketleft", "bracketleft"}, {"bracketright", "bracketright"}, {"backslash", "backslash"},
        {"semicolon", "semicolon"}, {"quote", "apostrophe"},    {"backquote", "grave"},
        {"comma", "comma"},         {"period", "period"},       {"slash", "slash"},
        {"home", "Home"},           {"end", "End"},             {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"},  {"insert", "Insert"},       {"delete", "Delete"},
        {"numpadadd", "KP_Add"},    {"numpadsubtract", "KP_Subtract"}, {"numpadmultiply", "KP_Multiply"},
        {"numpaddivide", "KP_Divide"}, {"numpaddecimal", "KP_Decimal"}, {"printscreen", "Print"},
        {"pause", "Pause"},         {"contextmenu", "Menu"},
    };
    const std::string key = lower(token);
    if (auto it = table.find(key); it != table.end()) return it->second;
    // Any other single character is used lowercased, so "A" gives "a".
    if (key.size() == 1) return key;  // a letter or a digit
    // "numpad" and one digit: "Numpad7" gives "KP_7".
    if (key.size() == 7 && key.compare(0, 6, "numpad") == 0 && std::isdigit(static_cast<unsigned char>(key[6])))
        return "KP_" + key.substr(6);
    // An "f" followed by digits: "F12" lowers to "f12" and gives "F12"; a lone "f" has size 1 and
    // was already taken above.
    if (key.size() >= 2 && key[0] == 'f' &&
        std::all_of(key.begin() + 1, key.end(), [](unsigned char c) { return std::isdigit(c); }))
        return "F" + key.substr(1);
    // Anything else passes through in its original case.
    return std::string(token);  // an X key name written out
}

}  // namespace

void set_hotkey_backend(HotkeyBackend* backend) {
    std::lock_guard<std::mutex> lock(registration().mutex);
    registration().backend = backend;
    registration().bound.reset();
}

// Splits on every "+" and trims each piece; the last piece is the key, every other piece must be a
// modifier. "ctrl + shift + k" gives "<Control><Shift>k", while "ctrl+" ends in an empty piece and
// gives none.
std::optional<std::string> hotkey_accelerator(std::string_view combo) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t plus = combo.find('+', start);
        parts.push_back(trim(combo.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    const std::string_view key = parts.back();
    if (key.empty()) return std::nullopt;
    std::string accelerator;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto modifier = modifier_of(lower(parts[i]));
        if (!modifier) return std::nullopt;
        // A repeated modifier, such as ctrl together with control, is written once.
        if (accelerator.find(*modifier) == std::string::npos) accelerator += *modifier;
    }
    return accelerator + key_name_of(key);
}

bool register_hotkey(const std::string& combo) {
    auto accelerator = hotkey_accelerator(combo);
    Registration& r = registration();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!accelerator || !r.backend) return false;
    // Already bound to the same accelerator, so the backend is not asked again.
    if (r.bound == accelerator) return true;
    // The new accelerator is bound before the old one is released, so a failed bind leaves the old
    // shortcut in place.
    if (!r.backend->bind(*accelerator)) return false;
    // At most one shortcut is ever grabbed.
    if (r.bound) r.backend->unbind(*r.bound);
    r.bound = accelerator;
    return true;
}

void unregister_hotkey(const std::string& combo) {
    auto accelerator = hotkey_accelerator(combo);
    Registration& r = registration();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Only the accelerator bound now is released; a combo that maps to anything else changes
    // nothing.
    if (!accelerator || !r.backend || r.bound != accelerator) return;
    r.backend->unbind(*accelerator);
    r.bound.reset();
}

bool hotkey_active() {
    std::lock_guard<std::mutex> lock(registration().mutex);
    return registration().bound.has_value();
}

// A failure is logged and shown to the page as a notice, and the stored setting is kept.
void register_stored_hotkey(App& app) {
    const std::string combo = with_state(app, [](AppState& s) { return s.settings.hotkey; });
    if (combo.empty()) return;
    if (register_hotkey(combo)) return;
    debug_log(app, "단축키 등록 실패: " + combo);
    add_page_notice(app, "단축키 " + combo +
                             "을(를) 쓸 수 없어요. 다른 프로그램이 쓰고 있을 수 있어요. 설정에서 다른 키를 골라 주세요.");
}

void on_global_shortcut(App& app) { toggle_main_window(app); }

void register_hotkey_commands() {
    register_command("settings_set_hotkey", [](App& app, CommandCall& call, const Args& args) {
        const std::string& combo = args.text("combo");
        const std::string old = with_state(app, [](AppState& s) { return s.settings.hotkey; });
        // The old shortcut is released first, so the same combination can be bound again below,
        // and a failure can fall back to it.
        if (!old.empty()) unregister_hotkey(old);
        // A blank combination clears and saves the setting and reports success, leaving nothing
        // bound.
        if (trim(combo).empty()) {
            with_state(app, [&](AppState& s) {
                s.settings.hotkey.clear();
                settings_to_json(app, s);
            });
            call.reply->resolve(true);
            return;
        }
        if (register_hotkey(combo)) {
            with_state(app, [&](AppState& s) {
                s.settings.hotkey = combo;
                settings_to_json(app, s);
            });
            call.reply->resolve(true);
            return;
        }
        // Binding failed: the old shortcut is bound again and the stored setting stays unchanged.
        if (!old.empty()) register_hotkey(old);
        call.reply->resolve(false);
    });
    register_command("settings_hotkey_recording", [](App& app, CommandCall& call, const Args& args) {
        const std::string stored = with_state(app, [](AppState& s) { return s.settings.hotkey; });
        // Recording on releases the stored shortcut; recording off binds it again. An empty stored
        // setting does nothing either way.
        if (args.boolean("on")) {
            if (!stored.empty()) unregister_hotkey(stored);
        } else if (!stored.empty()) {
            register_hotkey(stored);
        }
        call.reply->resolve(nullptr);
    });
}

}  // namespace pelbo
