// Dragging the docked window to another screen edge. The page presses the
// rail's handle (win_drag_start); a worker thread then moves the window with
// the pointer every 16 ms and shows, in the "ghost" window, on which edge and
// where along it the window will dock. On release (win_drag_end) the side is
// chosen, the window docked there, the side announced, the position saved and
// the click-through decision brought up to date.
//
// Every window change the drag thread asks for is posted to the main thread
// with the drag's generation number; work that arrives after its drag ended
// (or after a newer drag began) drops itself, so a late poll can neither move
// the docked window nor show the preview again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "core/shell.h"
#include "panel/screen.h"

namespace pelbo {

struct App;

inline constexpr std::chrono::milliseconds kDragPollInterval{16};
// A side blocked by a neighbouring monitor only loses when the rail is
// farther than this from it (logical pixels).
inline constexpr double kBlockedSidePenalty = 450.0;

// Which edges of the monitor under a point another monitor adjoins (within
// 2 pixels and overlapping along that edge).
struct EdgeBlocks {
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool operator==(const EdgeBlocks&) const = default;
};

// --- Pure geometry ----------------------------------------------------------------

// Edge blocks of the first monitor whose full bounds hold the point, among
// `monitors`; none when no monitor holds it.
EdgeBlocks monitor_edge_blocks_in(const std::vector<MonitorInfo>& monitors, int32_t px, int32_t py);

// The side ("left", "right", "top" or "bottom") the rail strip docks on:
// each side weighs its distance from the strip's midpoint times the length of
// that edge; a blocked side farther than `penalty` loses to any other (unless
// all four are); ties go to the earlier side in that order.
std::string pick_dock_side(const IntRect& strip, const IntRect& work, const EdgeBlocks& blocks,
                           int32_t penalty);

// The docked rectangle (x, y, w, h, physical) on `side` with the window's
// start at the reference point, pulled inside the work area. The preview is
// 3.2 rails thick; the real window rail plus the widest panel. Sizes logical
// except `scale`; nothing is rounded, the answer is truncated.
IntRect panel_rect_for_side(std::string_view side, int32_t ref_x, int32_t ref_y, const IntRect& work,
                            double scale, double tab_scale, double panel_width, double content_span,
                            double rail_extent, double panel_offset, bool preview);

// --- Platform --------------------------------------------------------------------

// Edge blocks of the monitor under the point, from the shell's monitor list;
// none before the first window registration.
EdgeBlocks monitor_edge_blocks(int32_t px, int32_t py);

// --- The gesture ------------------------------------------------------------------

// The drag thread's work-area cache for one drag.
struct DragCache {
    bool valid = false;
    IntRect work;
    EdgeBlocks blocks;
};

// The generation of the drag now running or last ended; every start and end
// moves it on.
uint64_t drag_generation();

// One poll of the drag thread (without its sleep); false when the thread ends
// (the drag is over, a newer one began, or the button is up).
bool dock_drag_poll(App& app, uint64_t generation, DragCache& cache);

// Command bodies (main thread); both answer null.
void win_drag_start(App& app);
void win_drag_end(App& app);

// How many drag and re-layout threads are still running (they end by
// themselves within a fraction of a second).
int edge_threads_running();

// Registers top_pause, top_resume, win_drag_start and win_drag_end.
void register_edge_commands();

}  // namespace pelbo
