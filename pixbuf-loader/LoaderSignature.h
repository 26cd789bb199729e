#ifndef TARNPCX_PIXBUF_LOADER_SIGNATURE_H
#define TARNPCX_PIXBUF_LOADER_SIGNATURE_H

// The loader's side of GdkPixbuf's interface.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

namespace pixbufloader {

// The patterns GdkPixbuf tells PCX and DCX files by, ending with an empty one.
GdkPixbufModulePattern* loaderSignature();

}  // namespace pixbufloader

#endif
