/*
 * Downsamples an 8-bit RGB or RGBA picture into a square buffer of kWindowIconSize pixels per side
 * with a box filter. The source is scaled to fit inside the square and centred, with the margins
 * left as zero (transparent) pixels.
 */
#include "shell/window_icon.h"

#include <algorithm>

#include "config/app_config.h"

namespace pelbo {

std::vector<std::uint8_t> fit_icon_rgba(const std::uint8_t* pixels, int width, int height, int rowstride,
                                        int channels) {
    // Each row must hold at least width times channels bytes, or the reads below would run past
    // the row.
    if (!pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4) ||
        rowstride < width * channels)
        return {};
    const int n = kWindowIconSize;
    // Fit the longer side; at least one pixel across the shorter.
    int box_w = n, box_h = n;
    // Take a 64 x 32 source with n = 32 as an example: box_h = (32 * 32 + 32) / 64 = 16, so off_y
    // = 8 and the picture fills rows 8 to 23. The + width / 2 term rounds to nearest.
    if (width >= height)
        box_h = std::max(1, static_cast<int>((static_cast<long long>(height) * n + width / 2) / width));
    else
        box_w = std::max(1, static_cast<int>((static_cast<long long>(width) * n + height / 2) / height));
    const int off_x = (n - box_w) / 2;
    const int off_y = (n - box_h) / 2;

    std::vector<std::uint8_t> out(kWindowIconBytes, 0);
    for (int y = 0; y < box_h; ++y) {
        // The target row y covers source rows [sy0, sy1). When the picture is enlarged the span
        // would be empty, so it is widened to one row. With height 16 and box_h 32, y = 2 gives
        // [1, 1), which becomes [1, 2).
        const long long sy0 = static_cast<long long>(y) * height / box_h;
        const long long sy1 = std::max(sy0 + 1, static_cast<long long>(y + 1) * height / box_h);
        for (int x = 0; x < box_w; ++x) {
            const long long sx0 = static_cast<long long>(x) * width / box_w;
            const long long sx1 = std::max(sx0 + 1, static_cast<long long>(x + 1) * width / box_w);
            std::uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;
            for (long long sy = sy0; sy < sy1; ++sy) {
                const std::uint8_t* row = pixels + static_cast<std::size_t>(sy) * static_cast<std::size_t>(rowstride);
                for (long long sx = sx0; sx < sx1; ++sx) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(sx) * static_cast<std::size_t>(channels);
                    const std::uint64_t alpha = channels == 4 ? p[3] : 255;
                    // Colours are weighted by alpha, so fully transparent source pixels add
                    // nothing to the hue of a partly covered target pixel.
                    r += p[0] * alpha;
                    g += p[1] * alpha;
                    b += p[2] * alpha;
                    a += alpha;
                    ++count;
                }
            }
            std::uint8_t* d = out.data() + (static_cast<std::size_t>(y + off_y) * n + (x + off_x)) * 4;
            // A block with zero total alpha keeps its colour at 0.
            if (a > 0) {
                d[0] = static_cast<std::uint8_t>((r + a / 2) / a);
                d[1] = static_cast<std::uint8_t>((g + a / 2) / a);
                d[2] = static_cast<std::uint8_t>((b + a / 2) / a);
            }
            // count is at least 1, because both spans hold at least one pixel. The alpha is the
            // rounded plain mean over the block.
            d[3] = static_cast<std::uint8_t>((a + count / 2) / count);
        }
    }
    return out;
}

}  // namespace pelbo
