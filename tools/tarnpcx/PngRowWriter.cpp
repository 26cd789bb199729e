/*
 * Streams an image through libpng, in the order begin(), one writeRow() per line of the image,
 * finish(). libpng reports a failure by calling onError, which stores the message in the object
 * and jumps back into whichever step is running; that step then returns false. The caller keeps
 * ownership of the file, which is not closed here.
 */
#include "PngRowWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace tarnpcx {

namespace {

// PNG allows palette depths of 1, 2, 4 and 8 bits only, so 5 colours already need 4 bits.
int paletteBitDepth(int32_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

// As libpng's own file output, but saying why a write failed.
void writeToFile(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) {
        png_error(png, std::strerror(errno));
    }
}

void flushFile(png_structp png) {
    if (std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png))) != 0) {
        png_error(png, std::strerror(errno));
    }
}

}  // namespace

PngRowWriter::PngRowWriter() {
    // libpng keeps `this` as its error pointer, so the object must stay at one address; copying is
    // deleted.
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngRowWriter::onError, &PngRowWriter::onWarning);
    if (png_ != nullptr) {
        info_ = png_create_info_struct(png_);
    }
    // Covers both allocations: without a write struct, info_ is still null. The steps test info_
    // alone for this reason.
    if (info_ == nullptr) {
        std::strcpy(message_, "out of memory");
    }
}

PngRowWriter::~PngRowWriter() {
    if (png_ != nullptr) {
        png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
    }
}

void PngRowWriter::onError(png_structp png, png_const_charp message) {
    auto* self = static_cast<PngRowWriter*>(png_get_error_ptr(png));
    std::snprintf(self->message_, sizeof self->message_, "%s", message);
    // libpng does not allow an error handler to return, so control leaves by the jump, after the
    // message has been copied.
    png_longjmp(png, 1);
}

void PngRowWriter::onWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: each step sets its landing point, and
// only trivially destructible locals live in these frames.
bool PngRowWriter::begin(std::FILE* file, const PngLayout& layout) {
    if (info_ == nullptr) {
        return false;
    }
    png_color entries[256];
    // `entries` holds 256 colours, so a larger count is cut to fit and a negative one becomes 0.
    const int32_t count = layout.colours < 0 ? 0 : (layout.colours > 256 ? 256 : layout.colours);
    for (int32_t i = 0; layout.type == PngLayout::Type::Palette && i < count; ++i) {
        entries[i] = png_color{layout.palette[3 * i], layout.palette[3 * i + 1], layout.palette[3 * i + 2]};
    }
    if (setjmp(png_jmpbuf(png_)) != 0) {
        return false;
    }
    png_set_write_fn(png_, file, writeToFile, flushFile);
    switch (layout.type) {
        case PngLayout::Type::Grey1:
            png_set_IHDR(png_, info_, layout.width, layout.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            break;
        case PngLayout::Type::Palette:
            png_set_IHDR(png_, info_, layout.width, layout.height, paletteBitDepth(count), PNG_COLOR_TYPE_PALETTE,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_PLTE(png_, info_, entries, count);
            break;
        case PngLayout::Type::Rgb8:
            png_set_IHDR(png_, info_, layout.width, layout.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            break;
    }
    if (layout.pixelsPerMetreX != 0 && layout.pixelsPerMetreY != 0) {
        png_set_pHYs(png_, info_, layout.pixelsPerMetreX, layout.pixelsPerMetreY, PNG_RESOLUTION_METER);
    }
    png_write_info(png_, info_);
    // Asks libpng to pack the indices itself: with 16 colours, two bytes of a row become one byte
    // in the image data.
    if (layout.type == PngLayout::Type::Palette && paletteBitDepth(count) < 8) {
        png_set_packing(png_);  // rows come one index per byte
    }
    return true;
}

bool PngRowWriter::writeRow(const uint8_t* row) {
    if (info_ == nullptr) {
        return false;
    }
    // The landing point is set anew on every call, since the one from begin() belongs to a frame
    // that has already returned.
    if (setjmp(png_jmpbuf(png_)) != 0) {
        return false;
    }
    png_write_row(png_, row);
    return true;
}

bool PngRowWriter::finish() {
    if (info_ == nullptr) {
        return false;
    }
    if (setjmp(png_jmpbuf(png_)) != 0) {
        return false;
    }
    // Completes the compressed data and writes the closing chunk; without it the PNG is
    // incomplete.
    png_write_end(png_, info_);
    return true;
}

}  // namespace tarnpcx
