#ifndef TARNPCX_TOOL_PALETTE_CHOICE_H
#define TARNPCX_TOOL_PALETTE_CHOICE_H

namespace tarnpcx {

// Which colours a picture is shown with. The module gives files of versions
// other than 5 its built-in colours, but such a file may hold its own, which
// other readers show: a version-2 file's header table (when not all zero),
// or the 256-colour trailer of an 8-bit file. Auto takes the file's own.
enum class PaletteChoice { Auto, BuiltIn };

}  // namespace tarnpcx

#endif
