// The default window icon (also the tray's picture), made from the embedded logo.
#pragma once

#include <cstdint>
#include <vector>

namespace pelbo {

// Scales a decoded picture into the default window icon: 32 x 32 RGBA
// (4,096 bytes), aspect ratio kept, centred on transparency, each target pixel
// the alpha-weighted average of the source pixels it covers. channels is 3
// (RGB) or 4 (RGBA), 8 bits each; rowstride in bytes. Empty on bad input.
std::vector<std::uint8_t> fit_icon_rgba(const std::uint8_t* pixels, int width, int height, int rowstride,
                                        int channels);

}  // namespace pelbo
