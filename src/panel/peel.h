// Peeling a tab off the rail. The main page hands its tab drag over with
// tab_peel_start once the pointer pulls the tab sideways; the page sees the
// pointer only over its own window, so from then on a worker thread moves the
// "peel" card with the pointer every 16 ms. Releasing the button drops the
// card (the page opens the memo as a floating note where the card was);
// coming back over the rail cancels (the page's tab drag goes on).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/geometry.h"

namespace pelbo {

struct App;
using json = nlohmann::json;

// A floating note's size when the memo gives none, logical pixels.
inline constexpr double kPeelDefaultWidth = 260.0;
inline constexpr double kPeelDefaultHeight = 240.0;

// --- Pure rules ------------------------------------------------------------------

// Card size, grab point and the thresholds of the thread (physical pixels).
struct PeelGeometry {
    int32_t w = 0, h = 0;    // the card
    int32_t gx = 0, gy = 0;  // the pointer's place on the card
    double near = 0.0;       // the rail's thickness
    double far = 0.0;        // beyond this the pointer has left the rail
    double back = 0.0;       // the way back toward the edge that cancels
};

// The peel scale: the display scale, at least 0.5 (NaN: 0.5).
double peel_scale(double scale_factor);

// From the memo's "width" and "height" (JSON numbers, else 260 x 240), the
// docked side and the rail scale. The grab point sits in the card's corner
// where the title tag is: the top-right on the right side, the bottom on the
// bottom side.
PeelGeometry peel_geometry(double scale_factor, std::string_view side, double tab_scale, const json& memo);

// The thread's memory of one peel.
struct PeelTrack {
    int n = 1;            // the number of the current poll
    double max_r;         // the farthest inward distance seen over the rail
    bool armed = false;   // the pointer has been well away from the rail
    PeelTrack();
};

enum class PeelStep { Move, Drop, Cancel };

// One poll's decision from the pointer and main's outer rectangle (none when
// unknown): cancel when the pointer came back over the rail, drop when the
// button is up, else move. A cancel wins over a release in the same poll.
// Moves the poll count on after a move.
PeelStep peel_step(PeelTrack& track, const PeelGeometry& g, std::string_view side,
                   const std::optional<IntRect>& main_rect, IntPoint cursor, bool button_down);

// --- The gesture ---------------------------------------------------------------------

// The generation of the peel now running or last ended.
uint64_t peel_generation();
// How many peel threads still run.
int peel_threads_running();

// Command bodies (main thread).
void tab_peel_start(App& app, const json& memo);
json peel_get_data(App& app);

// Registers tab_peel_start and peel_get_data.
void register_peel_commands();

}  // namespace pelbo
