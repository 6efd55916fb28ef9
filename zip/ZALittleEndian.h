// Little-endian values in one block of bytes, read or written front to back.
// A cursor never touches a byte outside its block: a read that does not fit
// reads nothing and says so.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace za {

class TZALittleEndianReader {
public:
    constexpr explicit TZALittleEndianReader(std::span<const uint8_t> block) : FBlock(block) {}

    constexpr size_t Remaining() const { return FBlock.size() - FPosition; }

    // The next value of T's width, into value; false (nothing read, value
    // unchanged) when fewer bytes remain.
    template <std::integral T> constexpr bool Read(T& value) {
        if (Remaining() < sizeof(T))
            return false;
        std::make_unsigned_t<T> v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<std::make_unsigned_t<T>>(
                static_cast<std::make_unsigned_t<T>>(FBlock[FPosition + i]) << (8 * i));
        FPosition += sizeof(T);
        value = static_cast<T>(v);
        return true;
    }
    // The next count bytes; false (nothing taken) when fewer remain.
    constexpr bool Read(size_t count, std::span<const uint8_t>& bytes) {
        if (Remaining() < count)
            return false;
        bytes = FBlock.subspan(FPosition, count);
        FPosition += count;
        return true;
    }
    // Passes over count bytes; false (nothing passed) when fewer remain.
    constexpr bool Skip(size_t count) {
        if (Remaining() < count)
            return false;
        FPosition += count;
        return true;
    }

    // Record layouts name their fields through Field (see ZARecords.h).
    template <std::integral T> constexpr void Field(T& value) { Read(value); }

private:
    std::span<const uint8_t> FBlock;
    size_t FPosition = 0;
};

class TZALittleEndianWriter {
public:
    constexpr explicit TZALittleEndianWriter(std::span<uint8_t> block) : FBlock(block) {}

    constexpr size_t Remaining() const { return FBlock.size() - FPosition; }

    // Appends value in T's width; false (nothing written) when it does not fit.
    template <std::integral T> constexpr bool Write(T value) {
        if (Remaining() < sizeof(T))
            return false;
        const auto v = static_cast<std::make_unsigned_t<T>>(value);
        for (size_t i = 0; i < sizeof(T); ++i)
            FBlock[FPosition + i] = static_cast<uint8_t>(v >> (8 * i));
        FPosition += sizeof(T);
        return true;
    }
    // Appends the bytes; false (nothing written) when they do not fit.
    constexpr bool Write(std::span<const uint8_t> bytes) {
        if (Remaining() < bytes.size())
            return false;
        for (size_t i = 0; i < bytes.size(); ++i)
            FBlock[FPosition + i] = bytes[i];
        FPosition += bytes.size();
        return true;
    }

    template <std::integral T> constexpr void Field(const T& value) { Write(value); }

private:
    std::span<uint8_t> FBlock;
    size_t FPosition = 0;
};

} // namespace za
