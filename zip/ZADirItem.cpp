#include "zip/ZADirItem.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

namespace za {

TZAExtraFields TZAExtraFields::Build(const Part* parts, size_t count) {
    TZAExtraFields result;
    if (count == 0)
        return result;
    size_t dataBytes = 0;
    for (size_t i = 0; i < count; ++i)
        dataBytes += parts[i].dataSize;
    const size_t blockBytes = count * sizeof(TZAExtraFieldDataBlock);
    // operator new memory is aligned for any fundamental type; the header's
    // size keeps the blocks after it aligned, and their data follows them.
    void* memory = ::operator new(sizeof(Storage) + blockBytes + dataBytes);
    auto* storage = new (memory) Storage{{1}, static_cast<uint32_t>(count)};
    result.FStorage = storage;
    auto* blocks = storage->Blocks();
    uint8_t* out = reinterpret_cast<uint8_t*>(blocks) + blockBytes;
    for (size_t i = 0; i < count; ++i) {
        auto* block = new (&blocks[i]) TZAExtraFieldDataBlock;
        block->headerID = parts[i].headerID;
        block->dataSize = parts[i].dataSize;
        if (parts[i].dataSize > 0) {
            std::copy_n(parts[i].data, parts[i].dataSize, out);
            block->pData = out;
            out += parts[i].dataSize;
        }
    }
    return result;
}

void TZAExtraFields::Release() noexcept {
    if (FStorage != nullptr && FStorage->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        FStorage->~Storage();
        ::operator delete(FStorage);
    }
    FStorage = nullptr;
}

TZAExtraFields TZAExtraFields::Parse(std::span<const uint8_t> field) {
    // The blocks as they lie in the field (on the stack for the usual few);
    // Build copies their data.
    auto walk = [&](auto visit) {
        size_t count = 0;
        TZALittleEndianReader in(field);
        uint16_t id = 0, claimed = 0;
        for (; in.Read(id) && in.Read(claimed); ++count) {
            std::span<const uint8_t> data;
            in.Read(std::min<size_t>(claimed, in.Remaining()), data);
            visit(count, Part{id, static_cast<uint16_t>(data.size()), data.data()});
        }
        return count;
    };
    const size_t count = walk([](size_t, const Part&) {});
    Part local[16] = {};
    std::vector<Part> many(count > std::size(local) ? count : 0);
    Part* parts = many.empty() ? local : many.data();
    walk([&](size_t i, const Part& part) { parts[i] = part; });
    return Build(parts, count);
}

const TZAExtraFieldDataBlock* TZAExtraFields::Find(uint16_t headerID) const {
    for (const auto& block : *this)
        if (block.headerID == headerID)
            return &block;
    return nullptr;
}

void TZAExtraFields::Add(uint16_t headerID, const void* data, size_t dataSize) {
    std::vector<Part> parts;
    parts.reserve(size() + 1);
    for (const auto& block : *this)
        parts.push_back({block.headerID, block.dataSize, block.pData});
    parts.push_back({headerID, static_cast<uint16_t>(std::min<size_t>(dataSize, 0xFFFF)),
                     static_cast<const uint8_t*>(data)});
    *this = Build(parts.data(), parts.size());
}

void TZAExtraFields::Delete(size_t index) {
    if (index >= size())
        return;
    std::vector<Part> parts;
    for (size_t i = 0; i < size(); ++i)
        if (i != index)
            parts.push_back({(*this)[i].headerID, (*this)[i].dataSize, (*this)[i].pData});
    *this = Build(parts.data(), parts.size());
}

size_t TZAExtraFields::RawSize() const {
    size_t n = 0;
    for (const auto& block : *this)
        n += 4 + block.dataSize;
    return n;
}

std::string TZAExtraFields::ToRaw() const {
    std::string raw(RawSize(), '\0');
    TZALittleEndianWriter out({reinterpret_cast<uint8_t*>(raw.data()), raw.size()});
    for (const auto& block : *this) {
        out.Write(block.headerID);
        out.Write(block.dataSize);
        out.Write(block.Data());
    }
    return raw;
}

} // namespace za
