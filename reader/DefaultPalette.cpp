// The built-in 16 colours, for files whose version says they carry no table.
#include "DefaultPalette.h"

const uint8_t (&defaultPalette16)[48] = pcxformat::kBuiltInPalette;
