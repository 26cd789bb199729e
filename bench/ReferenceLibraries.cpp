/*
 * Wraps each image library enabled at build time in a function that decodes a PCX file from
 * memory, frees the result and reports only success, and lists those functions under their display
 * names.
 */
#include "ReferenceLibraries.h"

#ifdef TARNPCX_BENCH_FREEIMAGE
#include <FreeImage.h>
#endif
#ifdef TARNPCX_BENCH_SDL2_IMAGE
#include <SDL.h>
#include <SDL_image.h>
#endif

namespace {

#ifdef TARNPCX_BENCH_FREEIMAGE
bool decodeWithFreeImage(const std::vector<uint8_t>& file) {
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
    FIBITMAP* bitmap = memory != nullptr ? FreeImage_LoadFromMemory(FIF_PCX, memory, 0) : nullptr;
    const bool ok = bitmap != nullptr;
    if (bitmap != nullptr) FreeImage_Unload(bitmap);
    if (memory != nullptr) FreeImage_CloseMemory(memory);
    return ok;
}
#endif

#ifdef TARNPCX_BENCH_SDL2_IMAGE
bool decodeWithSdlImage(const std::vector<uint8_t>& file) {
    SDL_RWops* source = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    // This loader leaves the source open whether it succeeds or fails, so the source is closed
    // separately below.
    SDL_Surface* surface = source != nullptr ? IMG_LoadPCX_RW(source) : nullptr;
    const bool ok = surface != nullptr;
    if (surface != nullptr) SDL_FreeSurface(surface);
    if (source != nullptr) SDL_RWclose(source);
    return ok;
}
#endif

}  // namespace

// With neither macro defined the list is empty, and the benchmark program then registers no
// library runs and prints no library columns.
std::vector<ReferenceLibrary> referenceLibraries() {
    std::vector<ReferenceLibrary> found;
#ifdef TARNPCX_BENCH_FREEIMAGE
    found.push_back({"freeimage", decodeWithFreeImage});
#endif
#ifdef TARNPCX_BENCH_SDL2_IMAGE
    found.push_back({"sdl2image", decodeWithSdlImage});
#endif
    return found;
}
