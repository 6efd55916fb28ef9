/*
 * Moves HMAC hashing onto a worker thread through a ring of Slots buffers. Add fills the slot at
 * FHead and Work hashes the slot at FTail. FQueued, guarded by FLock, is the only count both sides
 * trust. FWake wakes the worker for new data or the stop flag. FFree wakes callers when a slot
 * frees up or the ring empties.
 */
#include "crypto/ZAHmacWorker.h"

#include <cstring>

namespace za {

TZAHmacWorker::TZAHmacWorker(THMAC_Context& ctx)
    : FCtx(ctx), FData(new uint8_t[Slots * SlotSize]), FThread([this] { Work(); }) {}

TZAHmacWorker::~TZAHmacWorker() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FStop = true;
    }
    FWake.notify_one();
    FThread.join();
}

void TZAHmacWorker::Add(const uint8_t* data, size_t length) {
    size_t slot;
    {
        std::unique_lock<std::mutex> lock(FLock);
        FFree.wait(lock, [this] { return FQueued < Slots; });
        slot = FHead;
    }
    // The slot is the caller's until it is queued below.
    std::memcpy(FData.get() + slot * SlotSize, data, length);
    {
        std::lock_guard<std::mutex> guard(FLock);
        FLength[slot] = length;
        FHead = (FHead + 1) % Slots;
        ++FQueued;
    }
    FWake.notify_one();
}

void TZAHmacWorker::Drain() {
    std::unique_lock<std::mutex> lock(FLock);
    FFree.wait(lock, [this] { return FQueued == 0; });
}

void TZAHmacWorker::Work() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FQueued > 0 || FStop; });
        // After FStop is set, the worker keeps hashing queued slots and returns only once none
        // remain, so the destructor's join covers all handed-over data.
        if (FQueued == 0) {
            return; // stopped with nothing left
        }
        const size_t slot = FTail;
        const size_t length = FLength[slot];
        // Hashing runs unlocked so Add can fill other slots meanwhile. This slot stays counted in
        // FQueued, so Add cannot reuse it until the decrement below.
        lock.unlock();
        HMACAddData(FCtx, FData.get() + slot * SlotSize, static_cast<int32_t>(length));
        lock.lock();
        FTail = (FTail + 1) % Slots;
        --FQueued;
        FFree.notify_one();
    }
}

} // namespace za
