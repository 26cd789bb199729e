// How a run's threads are shared out: -j is the whole run's count, and no
// file gets more than its bands or its kind of work can use.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "work/ThreadBudget.h"

namespace {

using tarnpcx::BandWork;
using tarnpcx::FileThreads;
using tarnpcx::planRun;
using tarnpcx::RunThreads;

TEST(ThreadBudget, RunSharesTheCountBetweenFiles) {
    struct Case {
        unsigned requested, processors;
        std::size_t files, room;
        std::size_t filesAtOnce;
        unsigned perFile;
    };
    const Case cases[] = {
        {0, 15, 1, 1, 1, 15},        // default: one per processor, all for the one file
        {0, 1, 1, 1, 1, 1},
        {0, 0, 1, 1, 1, 1},          // a processor count unknown counts as one
        {1, 15, 1, 1, 1, 1},
        {4, 15, 1, 1, 1, 4},
        {1000, 15, 1, 1, 1, 15},     // one file gets no more than the processors
        {1000, 15, 2000, SIZE_MAX, 1000, 1},  // but files at once may be more
        {40, 15, 2, SIZE_MAX, 2, 15},
        {0, 15, 100, SIZE_MAX, 15, 1},
        {0, 16, 4, SIZE_MAX, 4, 4},
        {0, 15, 4, SIZE_MAX, 4, 3},  // the rest of 15 / 4 goes unused
        {8, 15, 100, 2, 2, 4},       // the open-files limit leaves room for two
        {3, 15, 2, SIZE_MAX, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("-j " + std::to_string(c.requested) + ", " + std::to_string(c.processors) + " processors, " +
                     std::to_string(c.files) + " files");
        const RunThreads run = planRun(c.requested, c.processors, c.files, c.room);
        EXPECT_EQ(run.filesAtOnce, c.filesAtOnce);
        EXPECT_EQ(run.perFile, c.perFile);
    }
}

TEST(ThreadBudget, FileSharesItsThreadsBetweenDecodingLineCountAndBands) {
    struct Case {
        unsigned threads;
        bool lineCountWanted;
        std::size_t bands;
        BandWork work;
        bool lineCountAside;
        unsigned workers;
    };
    const Case cases[] = {
        {1, true, 100, BandWork::Compute, false, 0},     // -j 1: everything on one thread
        {2, true, 100, BandWork::Compute, true, 1},      // the line count beside the worker: it needs little
        {2, false, 100, BandWork::Compute, false, 1},
        {3, true, 100, BandWork::Compute, true, 2},
        {15, true, 196, BandWork::Compute, true, 14},
        {15, true, 1, BandWork::Compute, true, 0},       // one band: the decoding thread makes it
        {15, true, 5, BandWork::Compute, true, 4},       // never more threads on bands than bands
        {1000, true, 196, BandWork::Compute, true, 195},
        {1000, true, 100, BandWork::Write, true, 3},     // writes set the pace
        {15, true, 2, BandWork::Write, true, 1},
        {3, true, 100, BandWork::Write, true, 1},        // and there the line count keeps its thread
        {3, false, 100, BandWork::Write, false, 2},
        {0, true, 100, BandWork::Compute, false, 0},     // no share reads as one thread
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.bands) + " bands");
        const FileThreads threads(c.threads, c.lineCountWanted);
        EXPECT_EQ(threads.lineCountAside(), c.lineCountAside);
        EXPECT_EQ(threads.bandWorkers(c.bands, c.work), c.workers);
    }
}

TEST(ThreadBudget, ProcessorCountIsAtLeastOne) { EXPECT_GE(tarnpcx::processorCount(), 1u); }

}  // namespace
