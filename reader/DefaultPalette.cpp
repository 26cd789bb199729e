// The built-in 16 colours, for files whose version says they carry no table.
#include "DefaultPalette.h"

const uint8_t defaultPalette16[48] = {
    0,   0,   0,   0,   0,   128, 0,   128, 0,   0,   128, 128, 128, 0,   0,   128,
    0,   128, 128, 128, 0,   128, 128, 128, 192, 192, 192, 0,   0,   255, 0,   255,
    0,   0,   255, 255, 255, 0,   0,   255, 0,   255, 255, 255, 0,   255, 255, 255,
};
