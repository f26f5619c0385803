#include "windows/auxiliary.h"

#include <string>

#include "core/app.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "pages/pages.h"

namespace pelbo {
namespace {

// Hidden, transparent, undecorated, on top and unfocused; each use sizes and
// places its window.
WindowSpec auxiliary_window(const std::string& label, const std::string& page) {
    WindowSpec spec;
    spec.label = label;
    spec.page = page;
    spec.title = label;
    spec.visible = false;
    spec.focused = false;
    spec.decorations = false;
    spec.resizable = false;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.transparent = true;
    return spec;
}

// Builds the window of `kind` once its page is part of the program; answers
// whether this call built it.
bool build_auxiliary(App& app, WindowKind kind, const std::string& page) {
    if (!app.shell) return false;
    const std::string label(window_label(kind));
    if (app.shell->find_window(label)) return false;
    // A name missing from the table would be answered with the main page.
    if (page_name_of_uri(std::string(kPageOrigin) + "/" + page) != page) return false;
    return app.shell->build_window(auxiliary_window(label, page));
}

}  // namespace

void ensure_ghost_window(App& app) { build_auxiliary(app, WindowKind::Ghost, "ghost.html"); }

void ensure_peel_window(App& app) { build_auxiliary(app, WindowKind::Peel, "peel.html"); }

void ensure_hint_window(App& app) {
    if (!build_auxiliary(app, WindowKind::Hint, "hint.html")) return;
    if (auto hint = app.shell->find_window(window_label(WindowKind::Hint)))
        app.shell->set_ignore_cursor_events(*hint, true);
}

}  // namespace pelbo
