// The GdkPixbuf loader's incremental path, as image viewers drive it: one
// input is a piece size (its first byte) and a file, written to the loader
// in pieces of that size and closed. Any crash, leak or sanitizer report is
// a fault; so is a load that succeeds without a picture, or one that fails
// without saying why.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

struct Seen {
    GdkPixbuf* pixbuf = nullptr;
    int updatedRows = 0;
};

void onSize(gint* width, gint* height, gpointer) {
    if (*width <= 0 || *height <= 0) std::abort();
}

void onPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
    Seen* seen = static_cast<Seen*>(data);
    if (seen->pixbuf != nullptr) std::abort();  // prepared once
    seen->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void onUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
    Seen* seen = static_cast<Seen*>(data);
    if (pixbuf != seen->pixbuf || x != 0 || y < 0 || height <= 0 || width != gdk_pixbuf_get_width(pixbuf) ||
        y + height > gdk_pixbuf_get_height(pixbuf)) {
        std::abort();
    }
    seen->updatedRows += height;
}

constexpr std::size_t kPieces[] = {1, 2, 7, 64, 4096, SIZE_MAX};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static GdkPixbufModule module = [] {
        GdkPixbufModule m{};
        fill_vtable(&m);
        return m;
    }();
    if (size < 1) return 0;
    const std::size_t piece = kPieces[data[0] % (sizeof kPieces / sizeof kPieces[0])];
    ++data;
    --size;
    Seen seen;
    GError* error = nullptr;
    gpointer context = module.begin_load(onSize, onPrepared, onUpdated, &seen, &error);
    if (context == nullptr) {
        std::fprintf(stderr, "begin_load: %s\n", error != nullptr ? error->message : "no error");
        std::abort();
    }
    bool written = true;
    for (std::size_t at = 0; written && at < size; at += piece) {
        const std::size_t count = size - at < piece ? size - at : piece;
        written = module.load_increment(context, data + at, static_cast<guint>(count), &error) == TRUE;
        if (!written && error == nullptr) std::abort();
    }
    const bool done = module.stop_load(context, written ? &error : nullptr) == TRUE;
    if (written && !done && error == nullptr) std::abort();
    if (written && done && (seen.pixbuf == nullptr || seen.updatedRows < gdk_pixbuf_get_height(seen.pixbuf))) {
        std::abort();  // a success delivers every row
    }
    if (error != nullptr) g_error_free(error);
    if (seen.pixbuf != nullptr) g_object_unref(seen.pixbuf);
    return 0;
}
