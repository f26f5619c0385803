#include "shell/global_hotkey.h"

#include <gtk/gtk.h>
#include <keybinder.h>

#include <optional>
#include <string>

#include "core/app.h"
#include "services/hotkey.h"

namespace pelbo {
namespace {

// How long the keyboard map must stay unchanged before the hotkey is grabbed
// again on it.
constexpr guint kRegrabDelayMs = 400;

// keybinder calls back on the key press only, never on its release.
void on_press(const char*, void* data) { on_global_shortcut(*static_cast<App*>(data)); }

class KeybinderHotkeys final : public HotkeyBackend {
public:
    explicit KeybinderHotkeys(App& app) : app_(app) {
        // keybinder grabs its keys again, with a server round trip, at every
        // change of the keyboard map; a program that maps a spare key for
        // each character it types (xdotool, remote-input tools) changes the
        // map twice per character, and the round trips then delay the
        // focused page's key events until the map no longer holds their
        // characters. The grab follows the map once it has settled instead.
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
        const guint signal = g_signal_lookup("keys-changed", GDK_TYPE_KEYMAP);
        g_signal_handlers_disconnect_matched(keymap, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                             signal, 0, nullptr, nullptr, nullptr);
        g_signal_connect(keymap, "keys-changed", G_CALLBACK(+[](GdkKeymap*, gpointer data) {
                             static_cast<KeybinderHotkeys*>(data)->regrab_soon();
                         }),
                         this);
    }

    bool bind(const std::string& accelerator) override {
        const bool ok = keybinder_bind(accelerator.c_str(), on_press, &app_) != FALSE;
        if (ok) bound_ = accelerator;
        return ok;
    }
    void unbind(const std::string& accelerator) override {
        keybinder_unbind(accelerator.c_str(), on_press);
        if (bound_ == accelerator) bound_.reset();
    }

private:
    void regrab_soon() {
        if (regrab_ != 0) g_source_remove(regrab_);
        regrab_ = g_timeout_add(kRegrabDelayMs, +[](gpointer data) -> gboolean {
            auto* self = static_cast<KeybinderHotkeys*>(data);
            self->regrab_ = 0;
            if (const std::optional<std::string> accelerator = self->bound_) {
                keybinder_unbind(accelerator->c_str(), on_press);
                if (keybinder_bind(accelerator->c_str(), on_press, &self->app_) == FALSE) self->bound_.reset();
            }
            return G_SOURCE_REMOVE;
        }, this);
    }

    App& app_;
    std::optional<std::string> bound_;
    guint regrab_ = 0;
};

}  // namespace

void shell_install_hotkeys(App& app) {
    static KeybinderHotkeys* hotkeys = new KeybinderHotkeys(app);  // for the whole run
    set_hotkey_backend(hotkeys);
}

}  // namespace pelbo
