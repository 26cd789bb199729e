#ifndef TARNPCX_DEFAULT_PALETTE_H
#define TARNPCX_DEFAULT_PALETTE_H

#include <cstdint>

#include "PcxFormat.h"

// Built-in 16-colour table (red, green, blue) for files that carry none.
extern const uint8_t (&defaultPalette16)[48];

#endif
