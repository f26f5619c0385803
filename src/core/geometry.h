// Points and rectangles in whole pixels: windows, monitors, work areas.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace pelbo {

struct IntPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const IntPoint&) const = default;
};

// x, y and a size; right() and bottom() lie one past the last column and row
// (right = x + w), saturating at the int32 range. A negative size reads as 0.
struct IntRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;

    int32_t right() const { return saturate(int64_t{x} + std::max(w, 0)); }
    int32_t bottom() const { return saturate(int64_t{y} + std::max(h, 0)); }

    // The rectangle from its edges, x1 and y1 one past the last column and row.
    static IntRect from_edges(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        return IntRect{x0, y0, saturate(int64_t{x1} - x0), saturate(int64_t{y1} - y0)};
    }

    bool operator==(const IntRect&) const = default;

private:
    static int32_t saturate(int64_t v) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
};

}  // namespace pelbo
