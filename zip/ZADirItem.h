// One archive entry in memory (TDirItem) and the blocks of its extra field.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/ZATypes.h"
#include "platform/Stream.h"
#include "zip/ZARecords.h"

namespace za {

// One block of an extra field. pData points to dataSize bytes held by the
// TZAExtraFields the block belongs to (nullptr when dataSize is 0); it stays
// valid as long as any TZAExtraFields sharing that storage exists.
struct TZAExtraFieldDataBlock {
    uint16_t headerID = 0;
    uint16_t dataSize = 0;
    const uint8_t* pData = nullptr;

    std::span<const uint8_t> Data() const { return {pData, dataSize}; }
};

// The blocks of an extra field, in stored order. The blocks and their data
// are immutable and shared: copying a TZAExtraFields (and so a TDirItem)
// shares them, and they are freed when the last holder lets go. Changing a
// TZAExtraFields builds new storage, so copies never see each other's changes
// and no copy can free or change what another one holds.
class TZAExtraFields {
public:
    TZAExtraFields() = default;
    TZAExtraFields(const TZAExtraFields& other) noexcept : FStorage(other.FStorage) { Retain(); }
    TZAExtraFields(TZAExtraFields&& other) noexcept
        : FStorage(std::exchange(other.FStorage, nullptr)) {}
    TZAExtraFields& operator=(const TZAExtraFields& other) noexcept {
        TZAExtraFields copy(other);
        std::swap(FStorage, copy.FStorage);
        return *this;
    }
    TZAExtraFields& operator=(TZAExtraFields&& other) noexcept {
        std::swap(FStorage, other.FStorage);
        return *this;
    }
    ~TZAExtraFields() { Release(); }

    // Splits a raw extra field into blocks: a 2-byte ID, a 2-byte size and
    // the data. A block that claims more data than remains is cut to what
    // remains; 1 to 3 bytes left at the end (too short for a block) are dropped.
    static TZAExtraFields Parse(std::span<const uint8_t> field);

    size_t size() const { return FStorage ? FStorage->count : 0; }
    bool empty() const { return size() == 0; }
    const TZAExtraFieldDataBlock& operator[](size_t index) const { return begin()[index]; }
    const TZAExtraFieldDataBlock* begin() const { return FStorage ? FStorage->Blocks() : nullptr; }
    const TZAExtraFieldDataBlock* end() const { return begin() + size(); }

    // The first block with this ID, or nullptr.
    const TZAExtraFieldDataBlock* Find(uint16_t headerID) const;

    // Appends a block (its data is copied; at most 65,535 bytes are kept).
    void Add(uint16_t headerID, const void* data, size_t dataSize);
    // Removes the block at index (nothing when index is out of range).
    void Delete(size_t index);
    void Clear() { TZAExtraFields().swap(*this); }

    // The blocks as raw extra field bytes (headers included), and their length.
    std::string ToRaw() const;
    size_t RawSize() const;

    // Whether both hold the very same storage (a copy that was not changed).
    bool SharesStorageWith(const TZAExtraFields& other) const {
        return FStorage != nullptr && FStorage == other.FStorage;
    }

private:
    // One allocation per field: this header, the blocks, then their data
    // bytes. Holders count themselves in refs; the last one frees it.
    struct Storage {
        std::atomic<uint32_t> refs;
        uint32_t count;
        TZAExtraFieldDataBlock* Blocks() const {
            return reinterpret_cast<TZAExtraFieldDataBlock*>(const_cast<Storage*>(this) + 1);
        }
    };
    static_assert(sizeof(Storage) % alignof(TZAExtraFieldDataBlock) == 0);
    struct Part {
        uint16_t headerID;
        uint16_t dataSize;
        const uint8_t* data;
    };
    static TZAExtraFields Build(const Part* parts, size_t count);
    void swap(TZAExtraFields& other) noexcept { std::swap(FStorage, other.FStorage); }
    void Retain() noexcept {
        if (FStorage)
            FStorage->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void Release() noexcept;

    Storage* FStorage = nullptr;
};

// ZIP64 values of an entry; a value the block did not supply stays 0.
struct TZAZip64ExtendedInfo {
    int64_t uncompSize = 0;
    int64_t compSize = 0;
    int64_t relOffsetLH = 0;
    uint32_t diskNumberStart = 0;
    friend bool operator==(const TZAZip64ExtendedInfo&, const TZAZip64ExtendedInfo&) = default;
};

// A value kept on the heap only once it is set: a null pointer stands for a
// default value. Copies copy the value, so each holder has its own.
template <typename T> class TZAOptionalBox {
public:
    TZAOptionalBox() = default;
    TZAOptionalBox(const TZAOptionalBox& other)
        : FValue(other.FValue ? std::make_unique<T>(*other.FValue) : nullptr) {}
    TZAOptionalBox(TZAOptionalBox&&) noexcept = default;
    TZAOptionalBox& operator=(const TZAOptionalBox& other) {
        if (this != &other)
            FValue = other.FValue ? std::make_unique<T>(*other.FValue) : nullptr;
        return *this;
    }
    TZAOptionalBox& operator=(TZAOptionalBox&&) noexcept = default;

    // The value, or a default one when none was set.
    const T& Get() const {
        static const T empty{};
        return FValue ? *FValue : empty;
    }
    // The value for changing in place (made on first use).
    T& Make() {
        if (!FValue)
            FValue = std::make_unique<T>();
        return *FValue;
    }
    void Reset() { FValue.reset(); }

private:
    std::unique_ptr<T> FValue;
};

// One archive entry. The fields every entry needs are plain members; the
// entry comment, the ZIP64 values and the writing side's fields are held
// apart, on the heap only for the entries that have them, and reached as
// properties (a getter and SetName). That keeps a loaded entry at 112 bytes
// plus its name, so directories of millions of entries stay small.
// Copies share the extra blocks (see TZAExtraFields) and the source stream;
// every other value is copied.
struct TDirItem {
    TZAZipCentralDir
        CentralDir;      // the central header as stored (relOffsetLH may get the stub offset)
    std::u16string Name; // decoded name, "/" separators as stored
    TZAExtraFields ExtraFields; // every block of the central extra field
    TZACryptoAlgorithm ZAEncryptionAlgorithm = caPkzipClassic;
    bool bHugeFile = false; // the entry has a ZIP64 block
    bool Tagged = false;    // selected by a search or extraction
    TZAProcessOperation Operation = poAdd;
    uint16_t CompressionMethod = 0; // method to decompress with
    bool Modified = false;          // writing side
    uint8_t CompressionMode = 0;    // writing side

    // Entry comment bytes as stored.
    const std::string& Comment() const { return FRare.Get().Comment; }
    void SetComment(std::string value) { SetRare(&TRare::Comment, std::move(value)); }
    // ZIP64 values (all 0 when the entry has none).
    const TZAZip64ExtendedInfo& Zip64ExtInfo() const { return FZip64.Get(); }
    void SetZip64ExtInfo(const TZAZip64ExtendedInfo& value) {
        if (value == TZAZip64ExtendedInfo{})
            FZip64.Reset();
        else
            FZip64.Make() = value;
    }
    // Writing side: previous name, password, source stream (owned when
    // bDestroyStream), start position in it, source file, cipher variant.
    const std::u16string& OldName() const { return FRare.Get().OldName; }
    void SetOldName(std::u16string value) { SetRare(&TRare::OldName, std::move(value)); }
    const std::string& Password() const { return FRare.Get().Password; }
    void SetPassword(std::string value) { SetRare(&TRare::Password, std::move(value)); }
    const std::shared_ptr<TStream>& Stream() const { return FRare.Get().Stream; }
    void SetStream(std::shared_ptr<TStream> value) { SetRare(&TRare::Stream, std::move(value)); }
    bool bDestroyStream() const { return FRare.Get().bDestroyStream; }
    void SetbDestroyStream(bool value) { SetRare(&TRare::bDestroyStream, value); }
    int32_t Position() const { return FRare.Get().Position; }
    void SetPosition(int32_t value) { SetRare(&TRare::Position, value); }
    const std::u16string& SrcFileName() const { return FRare.Get().SrcFileName; }
    void SetSrcFileName(std::u16string value) { SetRare(&TRare::SrcFileName, std::move(value)); }
    bool UseOldRijndael() const { return FRare.Get().UseOldRijndael; }
    void SetUseOldRijndael(bool value) { SetRare(&TRare::UseOldRijndael, value); }

    // Effective values: the ZIP64 value when the central field holds its marker.
    int64_t EffectiveCompSize() const {
        return CentralDir.compSize == Zip64Marker32 ? Zip64ExtInfo().compSize
                                                    : int64_t{CentralDir.compSize};
    }
    int64_t EffectiveUncompSize() const {
        return CentralDir.unCompSize == Zip64Marker32 ? Zip64ExtInfo().uncompSize
                                                      : int64_t{CentralDir.unCompSize};
    }
    int64_t EffectiveRelOffsetLH() const {
        return CentralDir.relOffsetLH == Zip64Marker32 ? Zip64ExtInfo().relOffsetLH
                                                       : int64_t{CentralDir.relOffsetLH};
    }
    uint32_t EffectiveDiskNumberStart() const {
        return CentralDir.diskNumberStart == Zip64Marker16 ? Zip64ExtInfo().diskNumberStart
                                                           : uint32_t{CentralDir.diskNumberStart};
    }
    bool IsEncrypted() const { return (CentralDir.genPurposeFlag & gpfEncrypted) != 0; }
    // A folder entry: its MS-DOS attributes say so, or its stored name ends
    // with "/". Extraction creates it as a folder and writes no data.
    bool IsFolder() const { return HasFolderAttribute() || (!Name.empty() && Name.back() == u'/'); }
    // The folder bit of the MS-DOS attributes alone, where the format's rules
    // read nothing else (stub offsets, testing, counting files).
    bool HasFolderAttribute() const { return (CentralDir.externalAttr & ZipAttrDirectory) != 0; }
    bool IsOwnVariant() const { return CentralDir.extractVersion >= OwnVariantExtractVersion; }

private:
    struct TRare {
        std::string Comment;
        std::u16string OldName;
        std::string Password;
        std::shared_ptr<TStream> Stream;
        std::u16string SrcFileName;
        int32_t Position = 0;
        bool bDestroyStream = false;
        bool UseOldRijndael = false;
    };
    // Sets one rare field; setting a default value does not allocate.
    template <typename V, typename A> void SetRare(V TRare::*field, A&& value) {
        if (FRare.Get().*field == value)
            return;
        FRare.Make().*field = std::forward<A>(value);
    }

    TZAOptionalBox<TRare> FRare;
    TZAOptionalBox<TZAZip64ExtendedInfo> FZip64;
};

} // namespace za
