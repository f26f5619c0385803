/*
 * fit_icon_rgba turns an RGB or RGBA buffer with any row stride into one 32 by 32 RGBA icon of
 * kWindowIconBytes bytes. It scales the longer side to 32, keeps the aspect ratio and centres the
 * picture on transparent pixels. Invalid input gives an empty vector.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "config/app_config.h"
#include "shell/window_icon.h"

using namespace pelbo;

TEST(WindowIcon, FitsTheLongerSideAndCentresOnTransparency) {
    // 64 x 32 opaque red: scaled to 32 x 16, rows 8..23.
    std::vector<std::uint8_t> wide(64 * 32 * 4);
    for (std::size_t i = 0; i < wide.size(); i += 4) {
        wide[i] = 255;
        wide[i + 3] = 255;
    }
    // The factor is 32/64, so the 64 by 32 picture becomes 32 by 16. The leftover (32-16)/2 = 8
    // rows above and below stay clear. Column 5 is sampled.
    std::vector<std::uint8_t> icon = fit_icon_rgba(wide.data(), 64, 32, 64 * 4, 4);
    ASSERT_EQ(icon.size(), kWindowIconBytes);
    for (int y = 0; y < 32; ++y) {
        const std::uint8_t* p = &icon[(static_cast<std::size_t>(y) * 32 + 5) * 4];
        const bool inside = y >= 8 && y < 24;
        EXPECT_EQ(p[3], inside ? 255 : 0) << y;
        EXPECT_EQ(p[0], inside ? 255 : 0) << y;
    }
}

TEST(WindowIcon, TransparentPixelsLendNoColour) {
    // Left half transparent white, right half opaque green; padded rows; RGBA.
    const int w = 320, h = 320, stride = w * 4 + 12;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &pixels[static_cast<std::size_t>(y) * stride + x * 4];
            if (x < w / 2) {
                p[0] = p[1] = p[2] = 255;
                p[3] = 0;
            } else {
                p[1] = 200;
                p[3] = 255;
            }
        }
    std::vector<std::uint8_t> icon = fit_icon_rgba(pixels.data(), w, h, stride, 4);
    ASSERT_EQ(icon.size(), kWindowIconBytes);
    // At column 3 the source is transparent, and at column 28 it is opaque green. The white of the
    // transparent half must not lighten the green at column 28.
    const std::uint8_t* left = &icon[(10 * 32 + 3) * 4];
    const std::uint8_t* right = &icon[(10 * 32 + 28) * 4];
    EXPECT_EQ(left[3], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[1], 200);
    EXPECT_EQ(right[3], 255);
}

TEST(WindowIcon, RgbAndOddSizesAndBadInput) {
    // A tall 3-channel picture much larger than the icon: one column wide at most 32.
    const int w = 7, h = 1000, stride = 24;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(stride) * h, 90);
    std::vector<std::uint8_t> icon = fit_icon_rgba(rgb.data(), w, h, stride, 3);
    ASSERT_EQ(icon.size(), kWindowIconBytes);
    EXPECT_EQ(icon[(16 * 32 + 15) * 4 + 3], 255);  // the one column, centred
    EXPECT_EQ(icon[(16 * 32 + 15) * 4 + 0], 90);
    EXPECT_EQ(icon[(16 * 32 + 0) * 4 + 3], 0);     // the sides are clear

    // 1 x 1 fills the whole icon.
    const std::uint8_t one[4] = {1, 2, 3, 255};
    // A 1 by 1 picture is scaled up to fill every pixel. The last pixel's blue byte is 3.
    icon = fit_icon_rgba(one, 1, 1, 4, 4);
    ASSERT_EQ(icon.size(), kWindowIconBytes);
    EXPECT_EQ(icon[31 * 4 * 32 + 31 * 4 + 2], 3);

    // Empty results come from: a null buffer, a zero width, a negative height, 2 channels, and a
    // stride of 4 where 2 pixels need 8.
    EXPECT_TRUE(fit_icon_rgba(nullptr, 1, 1, 4, 4).empty());
    EXPECT_TRUE(fit_icon_rgba(one, 0, 1, 4, 4).empty());
    EXPECT_TRUE(fit_icon_rgba(one, 1, -1, 4, 4).empty());
    EXPECT_TRUE(fit_icon_rgba(one, 1, 1, 4, 2).empty());
    EXPECT_TRUE(fit_icon_rgba(one, 2, 1, 4, 4).empty());  // row shorter than its pixels
}
