/*
 * Checks that a reader under fault either answers 0 or gives the same image as a fault-free
 * session. Each test records a reference session first, then repeats it once per stream call or
 * allocation with one fault placed there, and compares the two records. A fault's position is a
 * plain index counted from 0, so the number of calls or allocations in the reference run sets how
 * far the loops go. The stream-fault and allocation tests also compare live block counts, which
 * ties them to the allocator's global counters and to when those are reset.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "FixtureKinds.h"
#include "FixtureParam.h"
#include "HostSession.h"
#include "ModuleExports.h"

namespace {

using fixturekinds::FixtureKind;
using hostkit::MemoryStream;
using hostsession::SessionRecord;

// The fault-free session, which every faulted one is held to.
SessionRecord referenceSession(TarnFileAnalyzer& analyzer, const std::vector<uint8_t>& file, std::size_t* calls) {
    MemoryStream stream(file);
    SessionRecord reference = hostsession::runHostSession(analyzer, stream);
    const std::vector<std::string> breaches = hostsession::breachesOnFaithfulStream(reference);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(breaches.empty()) << hostsession::listed(breaches);
    EXPECT_EQ(reference.opened, 1);
    if (calls != nullptr) *calls = stream.callCount();
    return reference;
}

// Two separate demands: the faulted session broke no promise of its own, and whatever it did
// answer is 0 or the reference's answer. departuresFrom does not look at problems, so leaving out
// either check would let faults through.
void expectZeroOrReference(const SessionRecord& reference, const SessionRecord& faulted, const std::string& context) {
    EXPECT_TRUE(faulted.problems.empty()) << context << hostsession::listed(faulted.problems);
    const std::vector<std::string> departures = hostsession::departuresFrom(reference, faulted);
    EXPECT_TRUE(departures.empty()) << context << hostsession::listed(departures);
}

// Whether some step answered 0 where the fault-free session answered
// otherwise: how a stream failure the reader noticed shows.
bool someStepFailed(const SessionRecord& reference, const SessionRecord& faulted) {
    // A step counts only if the reference got past it; one that answers 0 in both sessions proves
    // nothing about the fault.
    const auto zeroed = [](int32_t ref, int32_t got) { return ref != 0 && got == 0; };
    const auto broke = [](const hostsession::Pass& ref, const hostsession::Pass& got) { return !ref.failed && got.failed; };
    return zeroed(reference.identifyUnnamed, faulted.identifyUnnamed) ||
           zeroed(reference.identifyNamed, faulted.identifyNamed) || zeroed(reference.opened, faulted.opened) ||
           broke(reference.firstPass, faulted.firstPass) || broke(reference.restart, faulted.restart) ||
           zeroed(reference.stripResult, faulted.stripResult) || broke(reference.afterStrip, faulted.afterStrip) ||
           zeroed(reference.reopened, faulted.reopened) || broke(reference.reopenedRow0, faulted.reopenedRow0);
}

// Reports a count the stream contract rules out (negative, or more than
// asked) for one chosen read; the bytes it really delivers are the true ones.
class MisreportingStream : public MemoryStream {
public:
    // callIndex counts stream calls of every kind, not just reads, so an index that falls on
    // another kind of call misreports nothing.
    MisreportingStream(std::vector<uint8_t> bytes, std::size_t callIndex, bool negative)
        : MemoryStream(std::move(bytes)), callIndex_(callIndex), negative_(negative) {}
    TARN_DELETING_SLOT(MisreportingStream)

    int32_t read(void* buffer, int32_t count) override {
        const int32_t delivered = MemoryStream::read(buffer, count);
        // The base read has already counted itself, so the third call sees a count of 3 and
        // matches index 2.
        if (callCount() - 1 != callIndex_) return delivered;
        return negative_ ? -1 : count + 1;
    }

private:
    std::size_t callIndex_;
    bool negative_;
};

class FaultInjection : public ::testing::TestWithParam<FixtureKind> {};

TEST_P(FaultInjection, EachStreamCallFailingOrComingUpShortEndsInZeroOrTheRightImage) {
    const std::vector<uint8_t> file = fixturekinds::buildFixture(GetParam());
    countingallocator::reset();
    // One analyzer serves all the sessions below, so anything a faulted session left behind in it
    // would show in the next one.
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    ASSERT_TRUE(analyzer);
    std::size_t calls = 0;
    const SessionRecord reference = referenceSession(*analyzer, file, &calls);
    // Taken while the analyzer is alive and after a full session, so the baseline holds the
    // analyzer's own blocks but none of a reader's.
    const long liveWithAnalyzer = countingallocator::liveBlocks();

    {
        MemoryStream stream(file);
        stream.failOpen(true);
        const SessionRecord refused = hostsession::runHostSession(*analyzer, stream);
        // The session tries open a second time after a 0, so the refusal has to hold for both
        // attempts.
        EXPECT_EQ(refused.opened, 0);
        expectZeroOrReference(reference, refused, "open refused");
    }
    // With N calls in the reference, faults 0 to N-1 each hit one; the round at N places its fault
    // past the last call and should match the reference in full.
    for (std::size_t index = 0; index <= calls; ++index) {
        for (MemoryStream::Fault fault : {MemoryStream::Fault::Fail, MemoryStream::Fault::Short}) {
            MemoryStream stream(file);
            stream.injectFault(index, fault);
            const SessionRecord faulted = hostsession::runHostSession(*analyzer, stream);
            const std::string context = std::string(fault == MemoryStream::Fault::Fail ? "fail" : "short") +
                                        " call " + std::to_string(index) + ": " + describe(stream.calls());
            expectZeroOrReference(reference, faulted, context);
            EXPECT_EQ(countingallocator::liveBlocks(), liveWithAnalyzer) << context;
        }
    }
}

TEST_P(FaultInjection, EachReadReportingAnImpossibleCountIsAStreamFailure) {
    const std::vector<uint8_t> file = fixturekinds::buildFixture(GetParam());
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    ASSERT_TRUE(analyzer);
    std::size_t calls = 0;
    const SessionRecord reference = referenceSession(*analyzer, file, &calls);
    for (std::size_t index = 0; index < calls; ++index) {
        for (bool negative : {true, false}) {
            MisreportingStream stream(file, index, negative);
            const SessionRecord faulted = hostsession::runHostSession(*analyzer, stream);
            const std::string context = std::string(negative ? "negative" : "too many") + " at call " +
                                        std::to_string(index) + ": " + describe(stream.calls());
            expectZeroOrReference(reference, faulted, context);
            // Taking the count as true, or clamping it, would hide the fault.
            const bool misreported = index < stream.calls().size() &&
                                     stream.calls()[index].op == hostkit::StreamCall::Op::Read;
            // Only a read can misreport. When the call at this index was of another kind, the
            // session ran without a fault and no step has to fail.
            EXPECT_TRUE(!misreported || someStepFailed(reference, faulted)) << context;
        }
    }
}

TEST_P(FaultInjection, EachAllocationFailingEndsInZeroOrTheRightImageWithoutLeaks) {
    const std::vector<uint8_t> file = fixturekinds::buildFixture(GetParam());
    countingallocator::reset();
    const long liveBefore = countingallocator::liveBlocks();
    // Declared outside the block so that it outlives the analyzer, whose release has to come
    // before the allocation loop.
    SessionRecord reference;
    {
        std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
        ASSERT_TRUE(analyzer);
        reference = referenceSession(*analyzer, file, nullptr);
    }
    const long allocations = countingallocator::allocationsSinceReset();
    // If the module bypassed the counting allocator the count would be 0, and the loop would pass
    // having tested next to nothing.
    ASSERT_GE(allocations, 3);
    for (long index = 0; index <= allocations; ++index) {
        // reset has to come first: it restarts the count that failAt's index refers to and also
        // clears the failure index.
        countingallocator::reset();
        countingallocator::failAt(index);
        const std::string context = "allocation " + std::to_string(index) + " fails";
        {
            std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
            if (!analyzer) {
                // Allocation 0 is the only one whose failure may cost the analyzer itself; later
                // failures must show up inside the session.
                EXPECT_EQ(index, 0) << context;
                continue;
            }
            MemoryStream stream(file);
            expectZeroOrReference(reference, hostsession::runHostSession(*analyzer, stream), context);
        }
        // Checked after the block has released the analyzer, so the count must be back to where it
        // stood before any was made.
        EXPECT_EQ(countingallocator::liveBlocks(), liveBefore) << context;
    }
    // The last round's index may never have been reached; left set, it could fail an allocation in
    // a test that does not reset first.
    countingallocator::reset();
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultInjection, ::testing::ValuesIn(fixturekinds::fixtureKinds()), fixtureParamName);

}  // namespace
