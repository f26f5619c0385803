#include "shell/global_hotkey.h"

#include <keybinder.h>

#include "core/app.h"
#include "services/hotkey.h"

namespace pelbo {
namespace {

// keybinder calls back on the key press only, never on its release.
void on_press(const char*, void* data) { on_global_shortcut(*static_cast<App*>(data)); }

class KeybinderHotkeys final : public HotkeyBackend {
public:
    explicit KeybinderHotkeys(App& app) : app_(app) {}
    bool bind(const std::string& accelerator) override {
        return keybinder_bind(accelerator.c_str(), on_press, &app_) != FALSE;
    }
    void unbind(const std::string& accelerator) override { keybinder_unbind(accelerator.c_str(), on_press); }

private:
    App& app_;
};

}  // namespace

void shell_install_hotkeys(App& app) {
    static KeybinderHotkeys* hotkeys = new KeybinderHotkeys(app);  // for the whole run
    set_hotkey_backend(hotkeys);
}

}  // namespace pelbo
