// The project's sample pictures, one of each kind the reader takes.

#include "SampleImages.h"

#include <algorithm>

namespace samples {

namespace {

// Small but not tiny, and a width that is not a multiple of 8 so the last
// byte of every packed row is only partly used.
constexpr int32_t kWidth = 45;
constexpr int32_t kHeight = 30;

uint8_t scale(int32_t value, int32_t range) { return static_cast<uint8_t>(value * 255 / (range - 1)); }

// The format asks for an even number of bytes per plane line, as real
// writers give, so the last byte of odd-length lines is padding.
pcxwriter::PcxSpec sampleSpec(uint8_t bitsPerPlane, uint8_t planes) {
    const int32_t used = (kWidth * bitsPerPlane + 7) / 8;
    return pcxwriter::makeSpec(bitsPerPlane, planes, kWidth, kHeight, used + used % 2);
}

// Diagonal bands of every colour, with a frame in the last colour so edges
// and corners show up wrong at once.
std::vector<uint8_t> bands(int32_t colors) {
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool frame = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
            const int32_t index = frame ? colors - 1 : ((x + 2 * y) / 3) % colors;
            pixels.push_back(static_cast<uint8_t>(index));
        }
    }
    return pixels;
}

// An evenly spread set of colours: a hue ring for few colours, a colour
// cube for 256.
std::vector<uint8_t> spreadPalette(int32_t colors) {
    std::vector<uint8_t> palette;
    for (int32_t i = 0; i < colors; ++i) {
        if (colors == 256) {
            palette.push_back(scale(i >> 5, 8));
            palette.push_back(scale((i >> 2) & 7, 8));
            palette.push_back(scale(i & 3, 4));
            continue;
        }
        const int32_t sector = i * 6 / colors;
        const auto rising = static_cast<uint8_t>((i * 6 % colors) * 255 / colors);
        const auto falling = static_cast<uint8_t>(255 - rising);
        const uint8_t rgb[6][3] = {{255, rising, 0}, {falling, 255, 0}, {0, 255, rising},
                                   {0, falling, 255}, {rising, 0, 255}, {255, 0, falling}};
        palette.insert(palette.end(), rgb[sector], rgb[sector] + 3);
    }
    return palette;
}

SampleImage indexed(std::string name, std::string description, uint8_t bitsPerPlane, uint8_t planes) {
    const int32_t colors = 1 << (bitsPerPlane * planes);
    SampleImage image{std::move(name), std::move(description),
                      sampleSpec(bitsPerPlane, planes), bands(colors),
                      spreadPalette(colors)};
    if (colors == 256) {
        std::copy(image.palette.begin(), image.palette.end(), image.spec.trailerPalette.begin());
    } else {
        std::copy(image.palette.begin(), image.palette.end(), image.spec.headerPalette.begin());
    }
    return image;
}

SampleImage monochrome() {
    SampleImage image{"mono", "1 bit, 1 plane: black and white", sampleSpec(1, 1),
                      bands(2), {}};
    return image;
}

SampleImage rgb24() {
    SampleImage image{"rgb24", "8 bits, 3 planes: 24-bit red, green, blue",
                      sampleSpec(8, 3), {}, {}};
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            image.pixels.push_back(scale(x, kWidth));
            image.pixels.push_back(scale(y, kHeight));
            image.pixels.push_back(static_cast<uint8_t>((x / 5 + y / 5) % 2 != 0 ? 192 : 64));
        }
    }
    return image;
}

}  // namespace

const std::vector<SampleImage>& sampleImages() {
    static const std::vector<SampleImage> images = {
        monochrome(),
        indexed("packed2", "2 bits, 1 plane: 4 colours, palette in the header", 2, 1),
        indexed("packed4", "4 bits, 1 plane: 16 colours, palette in the header", 4, 1),
        indexed("indexed8", "8 bits, 1 plane: 256 colours, palette after the image", 8, 1),
        indexed("planar2", "1 bit, 2 planes: 4 colours, palette in the header", 1, 2),
        indexed("planar3", "1 bit, 3 planes: 8 colours, palette in the header", 1, 3),
        indexed("planar4", "1 bit, 4 planes: 16 colours, palette in the header", 1, 4),
        rgb24(),
    };
    return images;
}

}  // namespace samples
