#include "zip/ZADirItem.h"

#include <algorithm>
#include <new>

namespace za {

namespace {

// Records live in chunks aligned to their own size, so the chunk of a record
// is found from the record's address. A record longer than a chunk gets a
// chunk of its own, a multiple of that size and equally aligned.
constexpr size_t ChunkSize = 64 * 1024;

struct TChunk {
    std::atomic<uint32_t> refs; // records in use, plus one while records are added
    uint32_t used;              // bytes taken, this header included
    size_t capacity;
};

TChunk* ChunkOf(const uint8_t* record) {
    return reinterpret_cast<TChunk*>(reinterpret_cast<uintptr_t>(record) & ~(ChunkSize - 1));
}

void Unref(TChunk* chunk) noexcept {
    if (chunk->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk->~TChunk();
        ::operator delete (chunk, std::align_val_t{ChunkSize});
    }
}

// The chunk this thread adds records to; it keeps one reference of its own.
struct TCurrentChunk {
    TChunk* chunk = nullptr;
    ~TCurrentChunk() {
        if (chunk != nullptr)
            Unref(chunk);
    }
};
thread_local TCurrentChunk currentChunk;

// Room for a record of size bytes, with one reference to its chunk taken.
uint8_t* AllocateRecord(size_t size) {
    TChunk*& chunk = currentChunk.chunk;
    if (chunk == nullptr || chunk->capacity - chunk->used < size) {
        const size_t capacity = (sizeof(TChunk) + size + ChunkSize - 1) / ChunkSize * ChunkSize;
        void* memory = ::operator new (capacity, std::align_val_t{ChunkSize});
        if (chunk != nullptr)
            Unref(chunk);
        chunk = new (memory) TChunk{{1}, sizeof(TChunk), capacity};
    }
    uint8_t* record = reinterpret_cast<uint8_t*>(chunk) + chunk->used;
    chunk->used += static_cast<uint32_t>(size);
    chunk->refs.fetch_add(1, std::memory_order_relaxed);
    return record;
}

// Appends one block to raw extra field bytes.
void AppendBlock(std::string& raw, uint16_t headerID, const void* data, uint16_t dataSize) {
    uint8_t header[4];
    TZALittleEndianWriter out(header);
    out.Write(headerID);
    out.Write(dataSize);
    raw.append(reinterpret_cast<const char*>(header), 4);
    if (dataSize > 0)
        raw.append(static_cast<const char*>(data), dataSize);
}

} // namespace

TZAExtraFieldDataBlock TZAExtraFields::Iterator::operator*() const {
    const auto size = Value<uint16_t>(FAt + 2);
    return {Value<uint16_t>(FAt), size, size > 0 ? FAt + 4 : nullptr};
}

TZAExtraFields TZAExtraFields::FromWellFormed(const std::string& raw) {
    return Parse({reinterpret_cast<const uint8_t*>(raw.data()), raw.size()});
}

void TZAExtraFields::Retain() noexcept {
    if (FRecord != nullptr)
        ChunkOf(FRecord)->refs.fetch_add(1, std::memory_order_relaxed);
}

void TZAExtraFields::Release() noexcept {
    if (FRecord != nullptr)
        Unref(ChunkOf(FRecord));
    FRecord = nullptr;
}

TZAExtraFields TZAExtraFields::Parse(std::span<const uint8_t> field) {
    // Blocks cut at the end of the field get the size they really have, so
    // the record is well formed; bytes too few for a block header are left out.
    auto walk = [&](auto visit) {
        size_t kept = 0;
        TZALittleEndianReader in(field);
        uint16_t id = 0, claimed = 0;
        while (in.Read(id) && in.Read(claimed)) {
            std::span<const uint8_t> data;
            in.Read(std::min<size_t>(claimed, in.Remaining()), data);
            visit(kept, id, data);
            kept += 4 + data.size();
        }
        return kept;
    };
    TZAExtraFields result;
    const size_t kept = walk([](size_t, uint16_t, std::span<const uint8_t>) {});
    if (kept == 0)
        return result;
    uint8_t* record = AllocateRecord(HeaderSize + kept);
    TZALittleEndianWriter out({record, HeaderSize + kept});
    out.Write(static_cast<uint32_t>(kept));
    walk([&](size_t, uint16_t id, std::span<const uint8_t> data) {
        out.Write(id);
        out.Write(static_cast<uint16_t>(data.size()));
        out.Write(data);
    });
    result.FRecord = record;
    return result;
}

TZAExtraFieldDataBlock TZAExtraFields::operator[](size_t index) const {
    auto it = begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    return *it;
}

std::optional<TZAExtraFieldDataBlock> TZAExtraFields::Find(uint16_t headerID) const {
    for (const auto block : *this)
        if (block.headerID == headerID)
            return block;
    return std::nullopt;
}

void TZAExtraFields::Add(uint16_t headerID, const void* data, size_t dataSize) {
    const auto size = static_cast<uint16_t>(std::min<size_t>(dataSize, 0xFFFF));
    std::string raw = ToRaw();
    AppendBlock(raw, headerID, data, size);
    *this = FromWellFormed(raw);
}

void TZAExtraFields::Delete(size_t index) {
    if (index >= size())
        return;
    std::string raw;
    size_t i = 0;
    for (const auto block : *this)
        if (i++ != index)
            AppendBlock(raw, block.headerID, block.pData, block.dataSize);
    *this = FromWellFormed(raw);
}

std::string TZAExtraFields::ToRaw() const {
    if (FRecord == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(FRecord + HeaderSize), RawSize());
}

} // namespace za
