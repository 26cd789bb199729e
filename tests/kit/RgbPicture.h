#ifndef TARNPCX_TESTS_RGB_PICTURE_H
#define TARNPCX_TESTS_RGB_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

// A picture as red, green, blue bytes per pixel, row-major.
struct RgbPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Reads a binary PPM written with the header "P6\n<w> <h>\n255\n" and
// exactly w x h x 3 data bytes; anything else is refused with `error` set.
bool loadCanonicalPpm(const std::string& path, RgbPicture& picture, std::string& error);

// Empty when equal; otherwise how many pixels differ and where the first is.
std::string describeDifference(const RgbPicture& ours, const RgbPicture& reference);

#endif
