#ifndef TARNPCX_HOSTKIT_MODULE_SEARCH_H
#define TARNPCX_HOSTKIT_MODULE_SEARCH_H

// Finding the reader module to load: one rule for every host.

#include <string>
#include <vector>

namespace hostkit {

struct ModuleLocation {
    std::string path;   // set when found
    std::string error;  // set when not
};

struct ModuleSearch {
    std::string fileName;            // the module's own file name, looked for in a folder named
    std::string named;               // a path the host's user gave; empty when none
    std::string namedSource;         // where it came from, for the error ("--module")
    std::vector<std::string> places; // the host's own places, most specific first
    std::string hint;                // how to name one, for the error when none exists
    // $TARNPCX_MODULE as the host read it (wide on Windows); unless
    // `environmentRead`, the search reads it itself.
    std::string environment;
    bool environmentRead = false;
    std::string notFound;            // the whole error when no place holds it; else the places tried
};

// The path named, else $TARNPCX_MODULE, else the first existing of the
// places. A path the user named is used as it is, never replaced by a
// fallback; a folder named is where the module lies under its file name.
ModuleLocation locateModule(const ModuleSearch& search);

}  // namespace hostkit

#endif
