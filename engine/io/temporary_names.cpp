#include "engine/io/temporary_names.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tesselin {

namespace {

// A run holds at most two names at once (the output and the rejected-bytes file); front ends
// that run files side by side run at most one run a job (16 at most), with room to spare.
constexpr int kSlots = 64;

enum SlotState : int { kFree, kFilling, kHeld };

struct Slot {
    std::atomic<int> state{kFree};
    int directoryFd = -1;
    char name[kTemporaryNameSize] = {};
};

Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states");

} // namespace

int holdTemporaryName(int directoryFd, const char* name)
{
    if (std::strlen(name) >= kTemporaryNameSize) return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots[i];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
        slot.directoryFd = directoryFd;
        std::memcpy(slot.name, name, std::strlen(name) + 1); // fits: checked above
        slot.state.store(kHeld); // published only when complete: the handler may run at any time
        return i;
    }
    return -1;
}

void releaseTemporaryName(int slot)
{
    if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree);
}

void removeHeldTemporaryNames()
{
    for (Slot& slot : slots) {
        if (slot.state.load() == kHeld) ::unlinkat(slot.directoryFd, slot.name, 0);
    }
}

} // namespace tesselin
