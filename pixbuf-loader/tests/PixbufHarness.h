#ifndef TARNPCX_PIXBUF_LOADER_TESTS_HARNESS_H
#define TARNPCX_PIXBUF_LOADER_TESTS_HARNESS_H

// Loading through the real GdkPixbuf with the built loader's cache, and the
// tool's answers to compare with.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RgbPicture.h"

namespace pixbuftest {

struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// What one load gave: the pixbuf or the error, and what the loader's
// signals said on the way.
struct Loaded {
    Pixbuf pixbuf;
    GQuark domain = 0;
    int code = -1;
    std::string message;
    bool prepared = false;
    int64_t rowsUpdatedBeforeClose = 0;  // rows the updates covered before the last byte
    std::string format;                  // the loader GdkPixbuf chose
};

// Every way a test loads: gdk_pixbuf_new_from_file, or a GdkPixbufLoader
// written in pieces of this many bytes (0: all at once).
constexpr std::size_t kFromFile = SIZE_MAX;
const std::vector<std::size_t>& everyWay();
std::string wayName(std::size_t piece);

Loaded loadFile(const std::string& path);
// `type` empty: GdkPixbuf tells the format from the bytes.
Loaded loadInPieces(const std::vector<uint8_t>& bytes, std::size_t piece, const std::string& type = "",
                    int requestWidth = 0, int requestHeight = 0);
Loaded load(const std::string& path, std::size_t piece);

RgbPicture pixelsOf(GdkPixbuf* pixbuf);

// The tool, run as a user runs it: its exit status, and the picture of
// `path` (of `page` for DCX) as its PPM.
int runTool(const std::string& arguments, std::string* output = nullptr);
bool toolPicture(const std::string& path, RgbPicture& picture, std::string& error, int page = 0);
// info --json's "dpi" pair; false without one.
bool toolDpi(const std::string& path, int& x, int& y);

std::vector<uint8_t> fileBytes(const std::string& path);
std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes);
std::string tempDir();

}  // namespace pixbuftest

#endif
