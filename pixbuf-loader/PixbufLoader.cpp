// The GdkPixbuf loader module: GdkPixbuf's entry points over the picture
// decoder, which reads through the reader module as any host does.

#include "LoaderSignature.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

#include "ModuleLoader.h"
#include "ModuleSearch.h"
#include "PictureDecoder.h"

namespace {

using pixbufloader::Failure;
using pixbufloader::PictureDecoder;
using pixbufloader::PictureFacts;

// The module is loaded once, on the first picture, and kept: GdkPixbuf
// keeps its loaders for the life of the process too.
struct Module {
    hostkit::ModuleLoader loader;
    // Null means no picture can be decoded, and error then tells why; analyzerOrError tests this
    // pointer and passes that text on.
    TarnFileAnalyzer* analyzer = nullptr;
    std::string error;
};

// Asks the dynamic linker which shared object holds this function's own address, so the answer is
// the loader's folder and not the host program's. For a loader at /a/b/x.so it gives /a/b. An
// empty result means the folder could not be found.
std::string loaderFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&loaderFolder), &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

Module& module() {
    static Module* loaded = nullptr;
    static std::once_flag once;
    // Threads that load their first pictures together wait here until one of them has finished the
    // search. If something in the lambda throws, the flag stays unset and the next call runs it
    // again.
    std::call_once(once, [] {
        loaded = new (std::nothrow) Module;
        if (loaded == nullptr) {
            return;
        }
        hostkit::ModuleSearch search;
        search.fileName = TARNPCX_MODULE_FILE_NAME;
        const std::string folder = loaderFolder();
        // With an empty folder the joined paths would begin at the root directory, so only the two
        // compiled-in places are offered.
        if (!folder.empty()) {
            search.places.push_back(folder + "/" TARNPCX_MODULE_FILE_NAME);
            search.places.push_back(folder + "/" TARNPCX_INSTALLED_MODULE_DIR_FROM_LOADER "/" TARNPCX_MODULE_FILE_NAME);
        }
        search.places.emplace_back(TARNPCX_BUILD_MODULE_PATH);
        search.places.emplace_back(TARNPCX_INSTALL_MODULE_PATH);
        search.hint = "; name it with TARNPCX_MODULE";
        const hostkit::ModuleLocation where = hostkit::locateModule(search);
        // Each step runs only if the one before it succeeded, and every failing branch leaves
        // analyzer null with its own reason in error.
        if (where.path.empty()) {
            loaded->error = where.error;
        } else if (!loaded->loader.load(where.path)) {
            loaded->error = loaded->loader.error();
        } else if ((loaded->analyzer = loaded->loader.newAnalyzer()()) == nullptr) {
            loaded->error = "the reader module could not make an analyzer (out of memory)";
        }
    });
    // Stands in when even the Module could not be allocated, so callers get a valid reference and
    // a message in every case.
    static Module unavailable{{}, nullptr, "out of memory loading the reader module"};
    return loaded != nullptr ? *loaded : unavailable;
}

// Keeps the first error: GLib does not allow a set GError to be overwritten, and a null error
// means the caller wants none. GLib copies the message, so it may belong to a decoder that is
// deleted soon after.
void setError(GError** error, Failure failure, const std::string& message) {
    if (error == nullptr || *error != nullptr) {
        return;
    }
    GdkPixbufError code = GDK_PIXBUF_ERROR_FAILED;
    switch (failure) {
        case Failure::UnknownType: code = GDK_PIXBUF_ERROR_UNKNOWN_TYPE; break;
        case Failure::Corrupt: code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE; break;
        case Failure::NoMemory: code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY; break;
        // Neither has a closer GdkPixbuf code, so both keep the general FAILED.
        case Failure::None:
        case Failure::Stopped: break;
    }
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message.c_str());
}

// One picture being loaded, and the pixbuf its rows go into.
class Load : public pixbufloader::PictureTarget {
public:
    Load(TarnFileAnalyzer& analyzer, GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
         GdkPixbufModuleUpdatedFunc updated, gpointer user)
        : decoder(analyzer, *this), size_(size), prepared_(prepared), updated_(updated), user_(user) {}
    ~Load() override {
        if (pixbuf_ != nullptr) {
            g_object_unref(pixbuf_);
        }
    }

    // GdkPixbuf addresses a picture's bytes with int: refuse one beyond that
    // as soon as the header says so.
    bool fits(const PictureFacts& facts, Failure& failure, std::string& error) override {
        const int stride = gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, FALSE, 8, facts.width, facts.height);
        // The stride is not positive when the row size itself overflows. The product is taken in
        // 64 bits, since it could overflow int before the comparison: 40000 x 20000 has a stride
        // of 120000, making 2,400,000,000 bytes, above G_MAXINT's 2,147,483,647.
        if (stride <= 0 || static_cast<int64_t>(stride) * facts.height > G_MAXINT) {
            failure = Failure::NoMemory;
            error = "image too large: " + std::to_string(facts.width) + " x " + std::to_string(facts.height) +
                    " is more than GdkPixbuf holds (2 GiB of RGB)";
            return false;
        }
        return true;
    }

    uint8_t* prepare(const PictureFacts& facts, std::size_t& rowStride, Failure& failure,
                     std::string& error) override {
        // The host may change both numbers, but they are only tested for being empty; the pixbuf
        // below takes the picture's own size.
        if (size_ != nullptr) {
            int width = facts.width, height = facts.height;
            size_(&width, &height, user_);
            if (width <= 0 || height <= 0) {
                failure = Failure::Stopped;
                error = "loading stopped: the size asked for is empty";
                return nullptr;
            }
        }
        pixbuf_ = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, facts.width, facts.height);
        if (pixbuf_ == nullptr) {
            failure = Failure::NoMemory;
            error = "not enough memory for a " + std::to_string(facts.width) + " x " + std::to_string(facts.height) +
                    " picture";
            return nullptr;
        }
        // Set before prepared_ runs, so the host can already read the options there. A resolution
        // known on one axis only, such as 300 by 0, sets neither.
        if (facts.xDpi > 0 && facts.yDpi > 0) {
            gdk_pixbuf_set_option(pixbuf_, "x-dpi", std::to_string(facts.xDpi).c_str());
            gdk_pixbuf_set_option(pixbuf_, "y-dpi", std::to_string(facts.yDpi).c_str());
        }
        if (facts.pages > 0) {
            gdk_pixbuf_set_option(pixbuf_, "page-count", std::to_string(facts.pages).c_str());
        }
        if (prepared_ != nullptr) {
            prepared_(pixbuf_, nullptr, user_);
        }
        // GdkPixbuf pads rows to a multiple of four bytes, so a width of 5 gives 16 and not 15;
        // the decoder has to step by this value.
        rowStride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf_));
        return gdk_pixbuf_get_pixels(pixbuf_);
    }

    void rowsDone(int32_t first, int32_t count) override {
        if (updated_ != nullptr) {
            // Rows are reported at full width: first 16 and count 8 become the rectangle at 0, 16
            // that is 8 high.
            updated_(pixbuf_, 0, first, gdk_pixbuf_get_width(pixbuf_), count, user_);
        }
    }

    // Hands this object's reference to the caller; clearing the field keeps the destructor from
    // releasing it as well.
    GdkPixbuf* take() {
        GdkPixbuf* pixbuf = pixbuf_;
        pixbuf_ = nullptr;
        return pixbuf;
    }

    PictureDecoder decoder;

private:
    GdkPixbufModuleSizeFunc size_;
    GdkPixbufModulePreparedFunc prepared_;
    GdkPixbufModuleUpdatedFunc updated_;
    gpointer user_;
    GdkPixbuf* pixbuf_ = nullptr;
};

TarnFileAnalyzer* analyzerOrError(GError** error) {
    Module& m = module();
    if (m.analyzer == nullptr) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, m.error.c_str());
    }
    return m.analyzer;
}

gpointer beginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError** error) {
    // GdkPixbuf calls these entry points from C, which an exception must not reach, so each one
    // turns it into a GError.
    try {
        TarnFileAnalyzer* analyzer = analyzerOrError(error);
        return analyzer != nullptr ? new Load(*analyzer, size, prepared, updated, user) : nullptr;
    } catch (...) {
        setError(error, Failure::NoMemory, "out of memory");
        return nullptr;
    }
}

gboolean loadIncrement(gpointer context, const guchar* bytes, guint count, GError** error) {
    Load* load = static_cast<Load*>(context);
    try {
        if (load->decoder.feed(bytes, count)) {
            return TRUE;
        }
    } catch (...) {
        setError(error, Failure::NoMemory, "out of memory");
        return FALSE;
    }
    // The Load stays alive after a failure, because stopLoad is what deletes it.
    setError(error, load->decoder.failure(), load->decoder.error());
    return FALSE;
}

gboolean stopLoad(gpointer context, GError** error) {
    Load* load = static_cast<Load*>(context);
    gboolean done = FALSE;
    try {
        done = load->decoder.finish();
        if (!done) {
            setError(error, load->decoder.failure(), load->decoder.error());
        }
    } catch (...) {
        setError(error, Failure::NoMemory, "out of memory");
    }
    // Comes after setError, which reads the message out of the decoder, and outside the try, so
    // the Load is freed on failure and exception too.
    delete load;
    return done;
}

GdkPixbuf* loadFile(FILE* file, GError** error) {
    try {
        TarnFileAnalyzer* analyzer = analyzerOrError(error);
        if (analyzer == nullptr) {
            return nullptr;
        }
        // No callbacks are needed, as the finished pixbuf is returned whole; Load tests each one
        // for null.
        Load load(*analyzer, nullptr, nullptr, nullptr, nullptr);
        struct stat facts {};
        // The size only helps to reserve room, so a pipe or an oversized file skips this and is
        // still read to its end.
        if (fstat(fileno(file), &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size > 0 &&
            facts.st_size <= G_MAXINT) {
            load.decoder.reserve(static_cast<std::size_t>(facts.st_size));
        }
        guchar piece[64 * 1024];
        std::size_t got = 0;
        bool fed = true;
        // A 150000-byte file arrives as 65536, 65536 and 18928 bytes. Once feed fails, nothing
        // more is read.
        while (fed && (got = std::fread(piece, 1, sizeof piece, file)) > 0) {
            fed = load.decoder.feed(piece, got);
        }
        // fread returns 0 both at the end and on a read error, so this must be settled before
        // finish treats the data as complete.
        if (fed && std::ferror(file)) {
            g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "cannot read the file");
            return nullptr;
        }
        if (!fed || !load.decoder.finish()) {
            setError(error, load.decoder.failure(), load.decoder.error());
            return nullptr;
        }
        return load.take();
    } catch (...) {
        setError(error, Failure::NoMemory, "out of memory");
        return nullptr;
    }
}

}  // namespace

extern "C" {

// GdkPixbuf finds both functions by name in the loaded module, hence the C linkage and the export.
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
    // load serves a whole file at once; the other three serve data that arrives in pieces, with
    // the Load as their context.
    module->load = loadFile;
    module->begin_load = beginLoad;
    module->stop_load = stopLoad;
    module->load_increment = loadIncrement;
}

void fill_info(GdkPixbufFormat* info) {
    // GdkPixbuf keeps these pointers after the call, so the arrays are static, and it finds their
    // ends by the closing null.
    static gchar* mimeTypes[] = {const_cast<gchar*>("image/vnd.zbrush.pcx"), const_cast<gchar*>("image/x-pcx"),
                                 const_cast<gchar*>("image/x-dcx"), nullptr};
    static gchar* extensions[] = {const_cast<gchar*>("pcx"), const_cast<gchar*>("dcx"), nullptr};
    info->name = const_cast<gchar*>("pcx");
    info->signature = pixbufloader::loaderSignature();
    info->description = const_cast<gchar*>("PCX (PC Paintbrush) and DCX images");
    info->mime_types = mimeTypes;
    info->extensions = extensions;
    // Lets GdkPixbuf run loads on several threads at once. They share the one analyzer from
    // module(), so state of a single picture belongs in its Load.
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("other");
}

}  // extern "C"
