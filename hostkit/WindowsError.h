#ifndef TARNPCX_HOSTKIT_WINDOWS_ERROR_H
#define TARNPCX_HOSTKIT_WINDOWS_ERROR_H

// A Windows error code in the system's own words (FormatMessageW), as one
// line of UTF-8 without the closing full stop; the number where the system
// has no words.

#include <string>

namespace hostkit {

std::string windowsErrorText(unsigned long error);

}  // namespace hostkit

#endif
