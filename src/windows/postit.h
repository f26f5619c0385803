// Floating notes, native side. Only the main page saves memos: the native side
// keeps a working copy of each open note's memo (AppState::postit_memos),
// hands it to the note's page, merges the page's edits into it and forwards
// every edit, and every move of the note's window, to the main page as
// "postit:edited". It also tells the pages which memos float ("postit:list")
// and when a note went ("postit:closed").
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/shell.h"
#include "windows/openers.h"

namespace pelbo {

struct App;
using json = nlohmann::json;

// Logical pixels.
inline constexpr int kNoteDefaultWidth = 260;
inline constexpr int kNoteDefaultHeight = 240;
inline constexpr int kNoteMinWidth = 160;
inline constexpr int kNoteMinHeight = 140;
// Each note opened while others are open starts this much further right and down.
inline constexpr double kNoteCascadeStep = 26.0;

// The note window's inner size from the memo's "width" and "height" (JSON
// numbers; the defaults otherwise), rounded and kept between the minimum size
// and a size no screen has.
struct NoteSize {
    int width = kNoteDefaultWidth;
    int height = kNoteDefaultHeight;
    bool operator==(const NoteSize&) const = default;
};
NoteSize note_size_of(const json& memo);

// The remembered top-left (physical) from the memo's "x" and "y": only when
// both are JSON integers within the signed 64-bit range; each saturated to
// 32 bits.
std::optional<IntPoint> remembered_note_position(const json& memo);

// Where the first note opens (logical): centred across and a third down the
// work area (physical) of the main window's monitor, at the main window's scale.
LogicalPoint first_note_position(const IntRect& area, double scale, double width);
// The first note's place pushed right and down once per note already open.
LogicalPoint cascaded(LogicalPoint first, size_t open_notes);

// Whether any part of the rectangle (physical) lies on a monitor. With no
// monitor known nothing can be told, and the answer is true.
bool reaches_a_monitor(const IntRect& rect, const std::vector<MonitorInfo>& monitors);

// How a note window is built.
WindowSpec note_window_spec(const std::string& label, NoteSize size, LogicalPoint position);

// The open task of postit_open, on the main thread: nothing for a memo that is
// not an object with a text "id"; only focus for a note that is open.
void open_note(App& app, const json& memo);

// How long a quit waits for the open notes to hand over their pending text.
inline constexpr std::chrono::milliseconds kNoteFlushWait{500};

// Asks every open note for the text it has not sent yet ("postit:flush"); each
// hands it over with postit_edit, then answers postit_flushed. `then` runs
// once every note answered or went, or after kNoteFlushWait; at once without
// open notes. A newer request replaces one still waiting.
void flush_notes_then(App& app, std::function<void()> then);

// postit_open, postit_get_data, postit_edit, postit_close_id and postit_flushed.
void register_postit_commands();

}  // namespace pelbo
