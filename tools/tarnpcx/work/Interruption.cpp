// Stopping on a signal, and removing unfinished output.

#include "work/Interruption.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <thread>

#include "platform/Files.h"
#include "platform/Signals.h"

namespace tarnpcx {

namespace {

std::atomic<int> caughtSignal{0};

std::mutex& unfinishedMutex() {
    static std::mutex mutex;
    return mutex;
}

// The unfinished outputs' names, in slots that a signal handler can read
// without a lock: chunks that are never freed, each slot owned by whoever
// moves its state. Adding and removing happen under unfinishedMutex();
// only removeEveryUnfinishedOutput comes in from the side.
enum SlotState : int { kFree, kFilling, kHeld, kTaken };

struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<char*> path{nullptr};
};

struct Chunk {
    static constexpr std::size_t kSlots = 64;
    Slot slots[kSlots];
    std::atomic<Chunk*> next{nullptr};
};

Chunk firstChunk;

// Async-signal-safe. A slot taken here is never given back: the process is
// ending, and whoever would remove it leaves it alone.
void removeEveryUnfinishedOutput() {
    for (Chunk* chunk = &firstChunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire)) {
        for (Slot& slot : chunk->slots) {
            int held = kHeld;
            if (slot.state.compare_exchange_strong(held, kTaken, std::memory_order_acq_rel)) {
                platform::removeFile(slot.path.load(std::memory_order_acquire));
            }
        }
    }
}

bool firstStop(int reason) {
    int none = 0;
    return caughtSignal.compare_exchange_strong(none, reason);
}

void holdOutputsForGood() { unfinishedMutex().lock(); }


}  // namespace

void catchInterruptions() { platform::catchStops({firstStop, removeEveryUnfinishedOutput, holdOutputsForGood}); }

bool interruptionRequested() { return caughtSignal.load(std::memory_order_relaxed) != 0; }

void requestStop(int signalNumber) { firstStop(signalNumber); }

void endAsInterrupted() { platform::endAsStopped(caughtSignal.load()); }

std::unique_lock<std::mutex> lockUnfinishedOutputs() { return std::unique_lock<std::mutex>(unfinishedMutex()); }

void addUnfinishedOutput(const std::string& path) {
    char* copy = new (std::nothrow) char[path.size() + 1];
    if (copy == nullptr) {
        return;  // unlisted: only the normal path removes it
    }
    std::memcpy(copy, path.c_str(), path.size() + 1);
    for (Chunk* chunk = &firstChunk;; chunk = chunk->next.load(std::memory_order_acquire)) {
        for (Slot& slot : chunk->slots) {
            int free = kFree;
            if (slot.state.compare_exchange_strong(free, kFilling, std::memory_order_acq_rel)) {
                slot.path.store(copy, std::memory_order_release);
                slot.state.store(kHeld, std::memory_order_release);
                return;
            }
        }
        if (chunk->next.load(std::memory_order_acquire) == nullptr) {
            Chunk* more = new (std::nothrow) Chunk;
            if (more == nullptr) {
                delete[] copy;
                return;
            }
            chunk->next.store(more, std::memory_order_release);
        }
    }
}

void removeUnfinishedOutput(const std::string& path) {
    for (Chunk* chunk = &firstChunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire)) {
        for (Slot& slot : chunk->slots) {
            if (slot.state.load(std::memory_order_acquire) != kHeld ||
                std::strcmp(slot.path.load(std::memory_order_acquire), path.c_str()) != 0) {
                continue;
            }
            int held = kHeld;
            if (slot.state.compare_exchange_strong(held, kFilling, std::memory_order_acq_rel)) {
                delete[] slot.path.exchange(nullptr, std::memory_order_acq_rel);
                slot.state.store(kFree, std::memory_order_release);
            }
            return;
        }
    }
}

// Waiting for the flag, not for a time, keeps the test free of races on
// any machine.
void holdForTest([[maybe_unused]] const char* point) {
#if TARNPCX_TEST_HOOKS
    const char* hold = std::getenv("TARNPCX_TEST_HOLD");
    const std::size_t length = std::strlen(point);
    if (hold == nullptr || std::strncmp(hold, point, length) != 0 || hold[length] != ':') {
        return;
    }
    std::ofstream(hold + length + 1).put('\n');
    while (caughtSignal.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#endif
}

bool mayMoveIntoPlace() {
    holdForTest("before");
    return caughtSignal.load() == 0;
}

void movedIntoPlace() { holdForTest("after"); }

}  // namespace tarnpcx
