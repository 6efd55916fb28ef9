// One archive entry in memory (TDirItem) and the blocks of its extra field.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/ZATypes.h"
#include "platform/Stream.h"
#include "zip/ZALittleEndian.h"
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
// shares them, and they stay valid as long as any holder exists. Changing a
// TZAExtraFields builds new storage, so copies never see each other's changes
// and no copy can free or change what another one holds.
//
// A field is kept as one record: its length and then the blocks exactly as
// a raw extra field holds them (a 4-byte header in front
// of each block's data). Records are packed into shared 64 KiB chunks, so a
// directory of a million entries holds its extra fields in a few hundred
// allocations and pays no per-entry allocation or block table; a chunk is
// freed when the last record in it is let go.
class TZAExtraFields {
public:
    TZAExtraFields() = default;
    TZAExtraFields(const TZAExtraFields& other) noexcept : FRecord(other.FRecord) { Retain(); }
    TZAExtraFields(TZAExtraFields&& other) noexcept
        : FRecord(std::exchange(other.FRecord, nullptr)) {}
    TZAExtraFields& operator=(const TZAExtraFields& other) noexcept {
        TZAExtraFields copy(other);
        std::swap(FRecord, copy.FRecord);
        return *this;
    }
    TZAExtraFields& operator=(TZAExtraFields&& other) noexcept {
        std::swap(FRecord, other.FRecord);
        return *this;
    }
    ~TZAExtraFields() { Release(); }

    // Splits a raw extra field into blocks: a 2-byte ID, a 2-byte size and
    // the data. A block that claims more data than remains is cut to what
    // remains; 1 to 3 bytes left at the end (too short for a block) are dropped.
    static TZAExtraFields Parse(std::span<const uint8_t> field);

    // Walks the blocks in stored order; each step yields the block by value.
    class Iterator {
    public:
        using value_type = TZAExtraFieldDataBlock;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        explicit Iterator(const uint8_t* at) : FAt(at) {}
        TZAExtraFieldDataBlock operator*() const;
        Iterator& operator++() {
            FAt += 4 + Value<uint16_t>(FAt + 2);
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        const uint8_t* FAt = nullptr;
    };

    // The number of blocks (counted: fields hold a few).
    size_t size() const { return static_cast<size_t>(std::distance(begin(), end())); }
    bool empty() const { return RawSize() == 0; }
    // The block at index (counted from the start; fields hold a few blocks).
    TZAExtraFieldDataBlock operator[](size_t index) const;
    Iterator begin() const { return Iterator(FRecord ? FRecord + HeaderSize : nullptr); }
    Iterator end() const { return Iterator(FRecord ? FRecord + HeaderSize + RawSize() : nullptr); }

    // The first block with this ID, if any.
    std::optional<TZAExtraFieldDataBlock> Find(uint16_t headerID) const;

    // Appends a block (its data is copied; at most 65,535 bytes are kept).
    void Add(uint16_t headerID, const void* data, size_t dataSize);
    // Removes the block at index (nothing when index is out of range).
    void Delete(size_t index);
    void Clear() { TZAExtraFields().swap(*this); }

    // The blocks as raw extra field bytes (headers included), and their length.
    std::string ToRaw() const;
    size_t RawSize() const { return FRecord ? Value<uint32_t>(FRecord) : 0; }

    // Whether both hold the very same storage (a copy that was not changed).
    bool SharesStorageWith(const TZAExtraFields& other) const {
        return FRecord != nullptr && FRecord == other.FRecord;
    }

private:
    // A record: the raw length (4 bytes), then the raw blocks.
    static constexpr size_t HeaderSize = 4;
    // The little-endian value at p, inside a record.
    template <typename T> static T Value(const uint8_t* p) {
        T value = 0;
        TZALittleEndianReader({p, sizeof(T)}).Read(value);
        return value;
    }
    // A record for raw blocks built here (Parse keeps them as they are).
    static TZAExtraFields FromWellFormed(const std::string& raw);
    void swap(TZAExtraFields& other) noexcept { std::swap(FRecord, other.FRecord); }
    void Retain() noexcept;
    void Release() noexcept;

    const uint8_t* FRecord = nullptr;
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
// properties (a getter and SetName). That keeps a loaded entry at 104 bytes
// plus its name and extra field, so directories of millions of entries stay
// small.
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
    const TZAZip64ExtendedInfo& Zip64ExtInfo() const { return FRare.Get().Zip64; }
    void SetZip64ExtInfo(const TZAZip64ExtendedInfo& value) { SetRare(&TRare::Zip64, value); }
    // Writing side: previous name, password, source stream (owned when
    // bDestroyStream), start position in it, source file, cipher variant.
    const std::u16string& OldName() const { return Writing().OldName; }
    void SetOldName(std::u16string value) { SetWriting(&TWriting::OldName, std::move(value)); }
    const std::string& Password() const { return Writing().Password; }
    void SetPassword(std::string value) { SetWriting(&TWriting::Password, std::move(value)); }
    const std::shared_ptr<TStream>& Stream() const { return Writing().Stream; }
    void SetStream(std::shared_ptr<TStream> value) {
        SetWriting(&TWriting::Stream, std::move(value));
    }
    bool bDestroyStream() const { return Writing().bDestroyStream; }
    void SetbDestroyStream(bool value) { SetWriting(&TWriting::bDestroyStream, value); }
    int32_t Position() const { return Writing().Position; }
    void SetPosition(int32_t value) { SetWriting(&TWriting::Position, value); }
    const std::u16string& SrcFileName() const { return Writing().SrcFileName; }
    void SetSrcFileName(std::u16string value) {
        SetWriting(&TWriting::SrcFileName, std::move(value));
    }
    bool UseOldRijndael() const { return Writing().UseOldRijndael; }
    void SetUseOldRijndael(bool value) { SetWriting(&TWriting::UseOldRijndael, value); }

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
    // The stored modification time as one MS-DOS date and time (date high).
    int32_t DosDateTime() const {
        return static_cast<int32_t>((uint32_t{CentralDir.lastModDate} << 16) |
                                    CentralDir.lastModTime);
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
    struct TWriting {
        std::u16string OldName;
        std::string Password;
        std::shared_ptr<TStream> Stream;
        std::u16string SrcFileName;
        int32_t Position = 0;
        bool bDestroyStream = false;
        bool UseOldRijndael = false;
    };
    // What few loaded entries have (ZIP64 values, a comment), with the
    // writing side's fields one step further away.
    struct TRare {
        TZAZip64ExtendedInfo Zip64;
        std::string Comment;
        TZAOptionalBox<TWriting> Writing;
    };
    const TWriting& Writing() const { return FRare.Get().Writing.Get(); }
    // Sets one rare field; setting a default value does not allocate.
    template <typename V, typename A> void SetRare(V TRare::*field, A&& value) {
        if (FRare.Get().*field == value)
            return;
        FRare.Make().*field = std::forward<A>(value);
    }
    template <typename V, typename A> void SetWriting(V TWriting::*field, A&& value) {
        if (Writing().*field == value)
            return;
        FRare.Make().Writing.Make().*field = std::forward<A>(value);
    }

    TZAOptionalBox<TRare> FRare;
};

} // namespace za
