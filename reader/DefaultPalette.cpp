#include "DefaultPalette.h"

const uint8_t (&defaultPalette16)[48] = pcxformat::kBuiltInPalette;
