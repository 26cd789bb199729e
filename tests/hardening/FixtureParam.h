#ifndef TARNPCX_HARDENING_FIXTURE_PARAM_H
#define TARNPCX_HARDENING_FIXTURE_PARAM_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "FixtureKinds.h"

namespace fixturekinds {
inline void PrintTo(const FixtureKind& kind, std::ostream* out) { *out << kind.name; }
}  // namespace fixturekinds

// Test names for suites parameterised by fixture kind.
inline std::string fixtureParamName(const ::testing::TestParamInfo<fixturekinds::FixtureKind>& param) {
    return param.param.name;
}

#endif
