// Loading through GdkPixbuf as applications do, and asking the tool.

#include "PixbufHarness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

namespace pixbuftest {

// Loads a picture through GdkPixbuf, from a path or as pieces pushed into a GdkPixbufLoader, and
// runs the command-line tool so that tests can compare the answers. load chooses the route from
// the piece size, and both routes fill a Loaded with a pixbuf or an error. Signal handlers write
// into that Loaded through pointers to locals of loadInPieces. Files for the tool and the tests
// share one temporary directory, made on first use and kept for the process.
const std::vector<std::size_t>& everyWay() {
    static const std::vector<std::size_t> ways = {kFromFile, 1, 7, 4096, 0};
    return ways;
}

std::string wayName(std::size_t piece) {
    if (piece == kFromFile) return "from the file";
    if (piece == 0) return "in one piece";
    return "in pieces of " + std::to_string(piece);
}

namespace {

// Takes ownership of the error, so the caller must not touch it afterwards. A null error leaves
// domain 0 and code -1 in place.
void takeError(Loaded& loaded, GError* error) {
    if (error != nullptr) {
        loaded.domain = error->domain;
        loaded.code = error->code;
        loaded.message = error->message;
        g_error_free(error);
    }
}

struct Watch {
    Loaded* loaded;
    bool closing = false;
};

void onPrepared(GdkPixbufLoader*, gpointer data) { static_cast<Watch*>(data)->loaded->prepared = true; }

// Adds up heights without looking at positions, so a row reported twice counts twice.
void onUpdated(GdkPixbufLoader*, gint, gint, gint, gint height, gpointer data) {
    Watch* watch = static_cast<Watch*>(data);
    if (!watch->closing) {
        watch->loaded->rowsUpdatedBeforeClose += height;
    }
}

// A requested width of 0 keeps the picture's own size. The request has to be made inside this
// signal, before the loader allocates its pixbuf.
void onSizePrepared(GdkPixbufLoader* loader, gint, gint, gpointer data) {
    const int* request = static_cast<const int*>(data);
    if (request[0] > 0) {
        gdk_pixbuf_loader_set_size(loader, request[0], request[1]);
    }
}

}  // namespace

Loaded loadFile(const std::string& path) {
    Loaded loaded;
    GError* error = nullptr;
    loaded.pixbuf.reset(gdk_pixbuf_new_from_file(path.c_str(), &error));
    takeError(loaded, error);
    // Asked even after a failed load, so the format is also known for files that were refused.
    // GdkPixbuf owns the format; the name is a copy to free.
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
    if (format != nullptr) {
        gchar* name = gdk_pixbuf_format_get_name(format);
        loaded.format = name;
        g_free(name);
    }
    return loaded;
}

Loaded loadInPieces(const std::vector<uint8_t>& bytes, std::size_t piece, const std::string& type, int requestWidth,
                    int requestHeight) {
    Loaded loaded;
    GError* error = nullptr;
    GdkPixbufLoader* loader =
        type.empty() ? gdk_pixbuf_loader_new() : gdk_pixbuf_loader_new_with_type(type.c_str(), &error);
    // Creation can fail when a type is named that no installed module handles.
    if (loader == nullptr) {
        takeError(loaded, error);
        return loaded;
    }
    // The handlers keep plain pointers to watch and request, so both must outlive the loader's
    // last signal.
    Watch watch{&loaded};
    int request[2] = {requestWidth, requestHeight};
    g_signal_connect(loader, "area-prepared", G_CALLBACK(onPrepared), &watch);
    g_signal_connect(loader, "area-updated", G_CALLBACK(onUpdated), &watch);
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), request);
    // With no bytes the step is 0, but the loop below then ends before its first pass.
    const std::size_t step = piece == 0 ? bytes.size() : piece;
    bool written = true;
    for (std::size_t at = 0; written && at < bytes.size(); at += step) {
        // The last piece may be shorter: 16 bytes in pieces of 7 go as 7, 7 and 2.
        const std::size_t count = std::min(step, bytes.size() - at);
        written = gdk_pixbuf_loader_write(loader, bytes.data() + at, count, &error) == TRUE;
    }
    // Closing can decode what is left and emit more updates; the flag has to be set first to keep
    // those rows out of the count.
    watch.closing = true;
    // A loader must be closed even after a failed write. The error may already hold the write's
    // failure, and a GError must not be set twice, so close then gets null.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr) == TRUE;
    takeError(loaded, error);
    if (written && closed) {
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf != nullptr) {
            // The loader owns the pixbuf it returns; the extra reference keeps it alive after the
            // unref below.
            loaded.pixbuf.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
        }
    }
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    if (format != nullptr) {
        gchar* name = gdk_pixbuf_format_get_name(format);
        loaded.format = name;
        g_free(name);
    }
    g_object_unref(loader);
    return loaded;
}

Loaded load(const std::string& path, std::size_t piece) {
    return piece == kFromFile ? loadFile(path) : loadInPieces(fileBytes(path), piece);
}

// Keeps the first three channels and drops alpha. Rows are found by stride, as they may be padded:
// with stride 12 and 4 channels, pixel (2, 1) starts at 12 + 8 = 20.
RgbPicture pixelsOf(GdkPixbuf* pixbuf) {
    RgbPicture picture;
    picture.width = gdk_pixbuf_get_width(pixbuf);
    picture.height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    picture.rgb.reserve(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const guchar* p = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels;
            picture.rgb.insert(picture.rgb.end(), p, p + 3);
        }
    }
    return picture;
}

// The arguments reach the shell as they stand, so callers quote paths themselves. A tool ended by
// a signal gives -1, like a pipe that could not be opened.
int runTool(const std::string& arguments, std::string* output) {
    const std::string command = std::string("'") + TARNPCX_TOOL_PATH + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    // Reading to the end before pclose keeps the tool from blocking on a full pipe.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, got);
    }
    const int status = pclose(pipe);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// A single quote closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

}  // namespace

// Each call overwrites the same PPM, which is read back before returning. On a failed run the
// error is the tool's own output.
bool toolPicture(const std::string& path, RgbPicture& picture, std::string& error, int page) {
    const std::string ppm = tempDir() + "/tool.ppm";
    std::string output;
    const std::string pageOption = page > 0 ? " --page " + std::to_string(page) : "";
    if (runTool("convert -q --force" + pageOption + " -- " + quoted(path) + " " + quoted(ppm), &output) != 0) {
        error = output;
        return false;
    }
    return loadCanonicalPpm(ppm, picture, error);
}

// Matches the pair without spaces, as in "dpi":[300,300]; x and y stay untouched when it returns
// false.
bool toolDpi(const std::string& path, int& x, int& y) {
    std::string output;
    if (runTool("info --json -- " + quoted(path), &output) != 0) {
        return false;
    }
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("\"dpi\":\\[(-?[0-9]+),(-?[0-9]+)\\]"))) {
        return false;
    }
    x = std::stoi(match[1]);
    y = std::stoi(match[2]);
    return true;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string tempDir() {
    static const std::string dir = [] {
        std::string pattern = std::string(g_get_tmp_dir()) + "/tarnpcx-pixbuf.XXXXXX";
        char* made = mkdtemp(pattern.data());
        return made != nullptr ? std::string(made) : std::string(".");
    }();
    return dir;
}

// The stream is closed on return, so the bytes are flushed before the caller opens the path. An
// earlier file of that name is replaced.
std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = tempDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace pixbuftest
