// Window frames written as the hit tests read them: by their edges, x1 and
// y1 one past the last column and row.
#pragma once

#include <cstdint>
#include <ostream>

#include "core/geometry.h"

namespace pelbo::testkit {

struct Edges {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    operator IntRect() const { return IntRect::from_edges(x0, y0, x1, y1); }
};

}  // namespace pelbo::testkit

namespace pelbo {
inline std::ostream& operator<<(std::ostream& out, const IntRect& r) {
    return out << "(" << r.x << ", " << r.y << ", " << r.w << " x " << r.h << ")";
}
}  // namespace pelbo
