// An HMAC fed on a second core. Decrypting an AES entry means two passes
// over its data, the counter-mode stream and HMAC-SHA1 over the ciphertext;
// SHA-1 is the slower of the two and cannot be split, so the ciphertext is
// copied into a small ring of buffers that a worker thread hashes in order
// while the calling thread decrypts and goes on with the entry. The context
// belongs to the worker from the first Add until Drain returns; the caller
// must not touch it in between. Memory stays at Slots x SlotSize bytes; the
// thread ends when the object goes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "crypto/ZAhmac.h"

namespace za {

class TZAHmacWorker {
public:
    static constexpr size_t Slots = 4;
    static constexpr size_t SlotSize = 256 * 1024;

    explicit TZAHmacWorker(THMAC_Context& ctx);
    // Hashes what was handed over, then ends the thread.
    ~TZAHmacWorker();
    TZAHmacWorker(const TZAHmacWorker&) = delete;
    TZAHmacWorker& operator=(const TZAHmacWorker&) = delete;

    // Hands over up to SlotSize bytes (copied); waits while every slot is busy.
    void Add(const uint8_t* data, size_t length);
    // Waits until everything handed over has gone into the context.
    void Drain();

private:
    void Work();

    THMAC_Context& FCtx;
    std::unique_ptr<uint8_t[]> FData; // Slots x SlotSize
    size_t FLength[Slots] = {};
    size_t FHead = 0;   // next slot the caller fills
    size_t FTail = 0;   // next slot the worker hashes
    size_t FQueued = 0; // slots filled and not yet hashed
    bool FStop = false;
    std::mutex FLock;
    std::condition_variable FWake; // the worker waits for data
    std::condition_variable FFree; // the caller waits for a slot or the end
    std::thread FThread;
};

} // namespace za
