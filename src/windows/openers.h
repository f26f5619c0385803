// Windows that exist only while they are open (the manual, the patch notes,
// later the settings): opened on request, or only brought forward when they
// are open already; plus the small helpers that every floating window uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/shell.h"
#include "panel/screen.h"

namespace pelbo {

struct App;

// Shows and focuses the window with this label when it exists; false (and
// nothing done) when it does not.
bool focus_if_open(App& app, std::string_view label);

// A logical top-left that centres a window of w x h logical pixels in the work
// area (physical) at the given scale; a window larger than the area keeps its
// right (bottom) edge on the area's edge. NaN operands are ignored.
struct LogicalPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const LogicalPoint&) const = default;
};
LogicalPoint centered_in_work_area(const IntRect& area, double scale, double w, double h);

// The same for the work area of the monitor under the cursor, at the main
// window's scale (1.0 without a main window). Any thread but the state lock's holder.
LogicalPoint center_on_cursor_monitor(App& app, double w, double h);

// The stored light/dark choice (true = light).
bool is_light_theme(App& app);

// The document-start script that tells a page its theme before its first
// paint: "window.__pelboThemeLight=true;" or "...=false;".
std::string theme_boot_script(bool light);

// A window of the opener pattern (sizes in logical pixels).
struct OpenerWindow {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    int width = 0;
    int height = 0;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool resizable = false;
};

extern const OpenerWindow kManualWindow;
extern const OpenerWindow kPatchnotesWindow;

// How the window is built, centred at `position`, in the given theme.
WindowSpec opener_window_spec(const OpenerWindow& window, LogicalPoint position, bool light);

// Focuses the window when it is open; otherwise builds it centred on the
// pointer's monitor in the current theme, tells every page the theme, shows
// and focuses it. A failed build is logged and changes nothing else.
void open_opener_window(App& app, const OpenerWindow& window);
void open_manual_window(App& app);
void open_patchnotes_window(App& app);

// Opens the patch notes from the main loop, after the set-up hook has ended.
void open_patchnotes_soon(App& app);

// manual_open and patchnotes_open.
void register_opener_commands();

}  // namespace pelbo
