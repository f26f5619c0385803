/*
 * Implements the screen queries and the shared integer rules. Every double-to-integer conversion
 * rounds or truncates first and then saturates, so NaN lands on 0 and out-of-range values on a
 * range limit instead of an undefined cast, and coordinate sums widen to int64 before clamping.
 * Platform queries reach the shell through the process-wide application handle and answer
 * fallbacks while there is none.
 */
#include "panel/screen.h"

#include <algorithm>
#include <limits>

#include "core/app.h"
#include "core/registry.h"

namespace pelbo {
namespace {

// Both int32 limits and the uint32 maximum are exactly representable as doubles, so the edge
// comparisons below are exact.
constexpr double kI32Min = static_cast<double>(std::numeric_limits<int32_t>::min());
constexpr double kI32Max = static_cast<double>(std::numeric_limits<int32_t>::max());
constexpr double kU32Max = static_cast<double>(std::numeric_limits<uint32_t>::max());

// An already integral value into int32, saturating; NaN -> 0.
int32_t saturate_i32(double integral) {
    // NaN is tested first because every comparison with NaN is false, and casting it would be
    // undefined.
    if (std::isnan(integral)) return 0;
    if (integral <= kI32Min) return std::numeric_limits<int32_t>::min();
    if (integral >= kI32Max) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(integral);
}

uint32_t saturate_u32(double integral) {
    // Any negative value, such as -3.0, saturates to 0.
    if (std::isnan(integral) || integral <= 0.0) return 0;
    if (integral >= kU32Max) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(integral);
}

int32_t clamp_to_i32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

Shell* platform() {
    App* app = application_handle();
    // Null before the application handle is set or without a shell; every query below turns that
    // into its fallback.
    return app == nullptr ? nullptr : app->shell;
}

}  // namespace

int32_t round_i32(double v) { return saturate_i32(std::round(v)); }
int32_t trunc_i32(double v) { return saturate_i32(std::trunc(v)); }
uint32_t round_u32(double v) { return saturate_u32(std::round(v)); }
uint32_t trunc_u32(double v) { return saturate_u32(std::trunc(v)); }

int32_t add_i32(int32_t a, int32_t b) { return clamp_to_i32(int64_t{a} + int64_t{b}); }
int32_t sub_i32(int32_t a, int32_t b) { return clamp_to_i32(int64_t{a} - int64_t{b}); }

int32_t midpoint_i32(int32_t a, int32_t b) {
    // The sum of two int32 always fits int64, and so does its half.
    return static_cast<int32_t>((int64_t{a} + int64_t{b}) / 2);
}

// NaN and infinities fail isfinite, so 0, -2, NaN and infinity all read as 1.0.
double usable_scale(double scale) { return (std::isfinite(scale) && scale > 0.0) ? scale : 1.0; }

uint64_t squared_distance(const IntRect& bounds, int32_t px, int32_t py) {
    // Per axis in 64-bit so no coordinate overflows; a distance never exceeds
    // 2^32 - 1, so each square fits and only the sum needs to saturate.
    auto axis = [](int64_t start, int64_t size, int64_t p) -> uint64_t {
        int64_t before = start - p;
        // Example: bounds x 10, w 5 cover columns 10 to 14; p 20 gives before -10, after 21 - 15 =
        // 6, so d 6, while p 12 gives d 0. A negative size counts as 0.
        int64_t after = (p + 1) - (start + std::max<int64_t>(size, 0));
        int64_t d = std::max<int64_t>({before, after, 0});
        // Capping each axis at 2^32 - 1 keeps its square within 64 bits.
        return static_cast<uint64_t>(std::min<int64_t>(d, std::numeric_limits<uint32_t>::max()));
    };
    uint64_t dx = axis(bounds.x, bounds.w, px);
    uint64_t dy = axis(bounds.y, bounds.h, py);
    uint64_t sum = dx * dx + dy * dy;
    // Two squares can wrap when summed; a wrapped sum is smaller than either addend, which this
    // test catches.
    return sum < dx * dx ? std::numeric_limits<uint64_t>::max() : sum;
}

IntRect nearest_monitor_in(const std::vector<MonitorInfo>& monitors, int32_t px, int32_t py) {
    if (monitors.empty()) return kFallbackWorkArea;
    const MonitorInfo* best = &monitors.front();
    uint64_t best_distance = squared_distance(best->bounds, px, py);
    for (size_t i = 1; i < monitors.size(); ++i) {
        uint64_t d = squared_distance(monitors[i].bounds, px, py);
        if (d < best_distance) {
            best = &monitors[i];
            best_distance = d;
        }
    }
    IntRect work = best->work_area;
    // A monitor reporting a negative work size gives a zero-sized area instead.
    work.w = std::max(work.w, 0);
    work.h = std::max(work.h, 0);
    return work;
}

IntPoint cursor_position() {
    Shell* shell = platform();
    if (shell == nullptr) return IntPoint{};
    // An unreadable cursor also answers (0, 0), the same as having no shell.
    return shell->cursor_position().value_or(IntPoint{});
}

bool left_button_down() {
    Shell* shell = platform();
    return shell != nullptr && shell->left_button_down();
}

IntRect nearest_monitor(int32_t px, int32_t py) {
    Shell* shell = platform();
    if (shell == nullptr) return kFallbackWorkArea;
    return nearest_monitor_in(shell->monitors(), px, py);
}

std::optional<IntRect> window_outer_rect(uint64_t id) {
    // The id is looked up first, so an unregistered id answers none without asking the shell.
    auto handle = registry_window(id);
    if (!handle) return std::nullopt;
    Shell* shell = platform();
    if (shell == nullptr) return std::nullopt;
    auto outer = shell->outer_rect(*handle);
    if (!outer) return std::nullopt;
    return *outer;
}

}  // namespace pelbo
