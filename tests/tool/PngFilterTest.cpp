// Every build of the row filter this processor runs writes the baseline's
// bytes, whichever filter the rows call for and at every length around the
// vector widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output/png/PngFilter.h"

namespace {

using tarnpcx::RowFilter;
using Bytes = std::vector<uint8_t>;

// Rows that each favour another filter: noise (none), a ramp along the row
// (sub), a copy of the row above with noise in it (up), and smooth shading
// in both directions (average, paeth).
Bytes rowOf(int pattern, std::size_t bytes, uint32_t seed) {
    Bytes row(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint8_t noise = static_cast<uint8_t>(seed >> 16);
        switch (pattern) {
            case 0: row[i] = noise; break;
            case 1: row[i] = static_cast<uint8_t>(i * 3); break;
            case 2: row[i] = static_cast<uint8_t>((i % 7) * 40 + (noise & 3)); break;
            default: row[i] = static_cast<uint8_t>(i / 2 + seed % 5 + 255 * (noise & 1)); break;
        }
    }
    return row;
}

TEST(PngFilter, EveryBuildWritesTheBaselinesBytes) {
    const std::vector<tarnpcx::RowFilterBuild> builds = tarnpcx::rowFilterBuilds();
    ASSERT_FALSE(builds.empty());
    ASSERT_EQ(std::string(builds.front().name), "baseline");
    bool chosen[5] = {};  // which filters the rows made the baseline choose
    for (const tarnpcx::RowFilterBuild& build : builds) {
        for (std::size_t bytes : {1u, 2u, 3u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 96u, 131u, 1000u}) {
            for (std::size_t step : {1u, 3u}) {
                for (int pattern = 0; pattern < 4; ++pattern) {
                    SCOPED_TRACE(std::string(build.name) + ", " + std::to_string(bytes) + " bytes, step " +
                                 std::to_string(step) + ", pattern " + std::to_string(pattern));
                    const Bytes prior = rowOf(pattern, bytes, 7);
                    const Bytes row = rowOf(pattern, bytes, 11);
                    for (RowFilter filter : {RowFilter::None, RowFilter::Adaptive}) {
                        Bytes expected(bytes + 1);
                        Bytes got(bytes + 1);
                        builds.front().filter(filter, row.data(), prior.data(), bytes, step, expected.data());
                        build.filter(filter, row.data(), prior.data(), bytes, step, got.data());
                        EXPECT_EQ(got, expected);
                        if (expected[0] < 5) chosen[expected[0]] = true;
                    }
                }
            }
        }
    }
    for (int kind = 0; kind < 5; ++kind) EXPECT_TRUE(chosen[kind]) << "no row chose filter " << kind;
}

}  // namespace
