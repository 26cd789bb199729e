/*
 * Decodes a whole PNG through libpng into plain fields that tests can compare. readPngFile opens
 * and closes the file, and readInto decodes in between and frees libpng's structs on each return.
 * A failure ends up as text in `error`, while the other fields may already be partly filled.
 */
#include "PngFile.h"

#include <csetjmp>
#include <cstdio>

#include <png.h>

namespace {

// libpng's longjmp must not cross objects with destructors, so the reading
// happens on plain pointers into `into`.
bool readInto(std::FILE* file, PngFile* into) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // A libpng error in a later call lands here with a nonzero value. png and info are not
    // reassigned while reading, so both are still valid to destroy.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    into->width = png_get_image_width(png, info);
    into->height = png_get_image_height(png, info);
    into->bitDepth = png_get_bit_depth(png, info);
    into->colorType = png_get_color_type(png, info);
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            into->palette.insert(into->palette.end(), {entries[i].red, entries[i].green, entries[i].blue});
        }
    }
    png_uint_32 perMetreX = 0, perMetreY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &perMetreX, &perMetreY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        into->pixelsPerMetreX = perMetreX;
        into->pixelsPerMetreY = perMetreY;
    }
    // Packing gives samples under 8 bits a byte each, unscaled, and the update makes the row size
    // count that: ten 1-bit pixels take 10 bytes, not 2. bitDepth, taken earlier, keeps the file's
    // own depth.
    png_set_packing(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    into->samples.resize(rowBytes * into->height);
    for (uint32_t y = 0; y < into->height; ++y) {
        png_read_row(png, into->samples.data() + rowBytes * y, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

PngFile readPngFile(const std::string& path) {
    PngFile png;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        png.error = "cannot open " + path;
        return png;
    }
    if (!readInto(file, &png)) {
        png.error = "libpng could not read " + path;
    }
    std::fclose(file);
    return png;
}
