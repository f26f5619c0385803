// The tray icon's logic: its menu, what each menu item does, and the show or
// hide of the docked window that a primary click and the hotkey share. The
// icon itself is the shell's (src/shell/tray.*).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

struct App;

inline constexpr std::string_view kTrayIdentifier = "tk-tray";
inline constexpr std::string_view kTrayTooltip = "Pelbo";

// One menu line; an empty id is a separator.
struct TrayMenuItem {
    std::string id;
    std::string label;
    bool operator==(const TrayMenuItem&) const = default;
};

// 설정, 기능 설명서, -, [업데이트 확인,] 업데이트 내역, -, 종료. A store build
// leaves out the update check.
std::vector<TrayMenuItem> build_tray_menu(bool store_build);

// The shell's tray icon. Main thread only.
class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    virtual void set_menu(const std::vector<TrayMenuItem>& items) = 0;
};

// Installs the icon that refresh_tray_menu gives new menus (none: no tray).
void set_tray_backend(TrayBackend* backend);

// Gives the tray icon a newly built menu, on the main thread. Any thread.
void refresh_tray_menu(App& app);

// A menu choice by item id; an unknown id does nothing. Main thread.
void on_tray_menu(App& app, std::string_view id);

// What the icon reports: only the release of a primary click toggles.
enum class TrayButton { Primary, Secondary, Middle };
enum class TrayButtonState { Down, Up };
void on_tray_click(App& app, TrayButton button, TrayButtonState state);

// Shows the docked window (on top, hint strip hidden, without taking the
// keyboard focus) when it is hidden; hides it otherwise, and when its
// visibility cannot be told. Main thread.
void toggle_main_window(App& app);

}  // namespace pelbo
