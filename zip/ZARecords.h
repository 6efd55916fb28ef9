// On-disk ZIP records. Every record is read from and written to raw bytes
// field by field in little-endian order, so nothing depends on the layout or
// alignment of these structs in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "zip/ZALittleEndian.h"

namespace za {

// Every record type R below names its fields once, in their on-disk order
// and width, in R::Fields(record, io); Parse and Store go through it with a
// little-endian cursor over exactly R::Size bytes.
template <typename R> constexpr R ParseRecord(std::span<const uint8_t, R::Size> bytes) {
    R r;
    TZALittleEndianReader in(bytes);
    R::Fields(r, in);
    return r;
}
template <typename R> constexpr void StoreRecord(const R& r, std::span<uint8_t, R::Size> bytes) {
    TZALittleEndianWriter out(bytes);
    R::Fields(r, out);
}
// Counts the bytes of the fields it is shown.
struct TZAFieldByteCounter {
    size_t bytes = 0;
    template <typename T> constexpr void Field(const T&) { bytes += sizeof(T); }
};
// The bytes a record's fields take, which must be its Size.
template <typename R> constexpr size_t RecordFieldBytes() {
    TZAFieldByteCounter counter;
    const R record{};
    R::Fields(record, counter);
    return counter.bytes;
}

// Signatures.
constexpr uint32_t ZipLocalHeaderSignature = 0x04034B50;
constexpr uint32_t ZipCentralHeaderSignature = 0x02014B50;
constexpr uint32_t ZipCentralDirEndSignature = 0x06054B50;
constexpr uint32_t Zip64CentralDirEndSignature = 0x06064B50;
constexpr uint32_t Zip64CentralDirEndLocatorSignature = 0x07064B50;
constexpr uint32_t ZipDataDescriptorSignature = 0x08074B50;

// Markers of values held in the ZIP64 extended information block.
constexpr uint32_t Zip64Marker32 = 0xFFFFFFFF;
constexpr uint16_t Zip64Marker16 = 0xFFFF;

// Extra field header IDs the loader interprets.
constexpr uint16_t Zip64ExtraID = 0x0001;
constexpr uint16_t AesExtraID = 0x9901;
constexpr uint16_t UnicodeNameExtraID = 0x554E;
// Info-ZIP Unicode Path and Unicode Comment blocks: version 1, the CRC-32 of
// the stored name (comment), then the name (comment) in UTF-8.
constexpr uint16_t InfoZipUnicodePathExtraID = 0x7075;
constexpr uint16_t InfoZipUnicodeCommentExtraID = 0x6375;

// extractVersion from this value up marks the archiver's own container variant.
constexpr uint16_t OwnVariantExtractVersion = 0x4114;

// General-purpose flag bits.
constexpr uint16_t gpfEncrypted = 0x0001;
constexpr uint16_t gpfDataDescriptor = 0x0008;
constexpr uint16_t gpfUtf8 = 0x0800;

// Compression methods met by the reading side.
constexpr uint16_t cmStored = 0;
constexpr uint16_t cmDeflate = 8;
constexpr uint16_t cmDeflate64 = 9;
constexpr uint16_t cmAes = 99;

// MS-DOS attribute bits in the low byte of externalAttr.
constexpr uint32_t ZipAttrDirectory = 0x10;
constexpr uint32_t ZipAttrArchive = 0x20;

// Local file header (30 bytes; the name and the local extra field follow).
struct TZAZipLocalHeader {
    static constexpr size_t Size = 30;
    uint32_t signature = 0;
    uint16_t extractVersion = 0;
    uint16_t genPurposeFlag = 0;
    uint16_t compMethod = 0;
    uint16_t lastModTime = 0;
    uint16_t lastModDate = 0;
    uint32_t crc32 = 0;
    uint32_t compSize = 0;
    uint32_t unCompSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;

    static TZAZipLocalHeader Parse(std::span<const uint8_t, Size> bytes) {
        return ParseRecord<TZAZipLocalHeader>(bytes);
    }
    void Store(std::span<uint8_t, Size> bytes) const { StoreRecord(*this, bytes); }
    template <typename Self, typename Io> static constexpr void Fields(Self& r, Io& io) {
        io.Field(r.signature);
        io.Field(r.extractVersion);
        io.Field(r.genPurposeFlag);
        io.Field(r.compMethod);
        io.Field(r.lastModTime);
        io.Field(r.lastModDate);
        io.Field(r.crc32);
        io.Field(r.compSize);
        io.Field(r.unCompSize);
        io.Field(r.nameLength);
        io.Field(r.extraLength);
    }
};
static_assert(RecordFieldBytes<TZAZipLocalHeader>() == TZAZipLocalHeader::Size);

// Central directory file header (46 bytes; name, extra field and comment follow).
struct TZAZipCentralDir {
    static constexpr size_t Size = 46;
    uint32_t signature = 0;
    uint16_t versionMadeBy = 0;
    uint16_t extractVersion = 0;
    uint16_t genPurposeFlag = 0;
    uint16_t compMethod = 0;
    uint16_t lastModTime = 0;
    uint16_t lastModDate = 0;
    uint32_t crc32 = 0;
    uint32_t compSize = 0;
    uint32_t unCompSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskNumberStart = 0;
    uint16_t internalAttr = 0;
    uint32_t externalAttr = 0;
    uint32_t relOffsetLH = 0;

    static TZAZipCentralDir Parse(std::span<const uint8_t, Size> bytes) {
        return ParseRecord<TZAZipCentralDir>(bytes);
    }
    void Store(std::span<uint8_t, Size> bytes) const { StoreRecord(*this, bytes); }
    template <typename Self, typename Io> static constexpr void Fields(Self& r, Io& io) {
        io.Field(r.signature);
        io.Field(r.versionMadeBy);
        io.Field(r.extractVersion);
        io.Field(r.genPurposeFlag);
        io.Field(r.compMethod);
        io.Field(r.lastModTime);
        io.Field(r.lastModDate);
        io.Field(r.crc32);
        io.Field(r.compSize);
        io.Field(r.unCompSize);
        io.Field(r.nameLength);
        io.Field(r.extraLength);
        io.Field(r.commentLength);
        io.Field(r.diskNumberStart);
        io.Field(r.internalAttr);
        io.Field(r.externalAttr);
        io.Field(r.relOffsetLH);
    }
    friend bool operator==(const TZAZipCentralDir&, const TZAZipCentralDir&) = default;
};
static_assert(RecordFieldBytes<TZAZipCentralDir>() == TZAZipCentralDir::Size);

// End of central directory record (22 bytes; the archive comment follows).
struct TZAZipCentralDirEnd {
    static constexpr size_t Size = 22;
    uint32_t signature = 0;
    uint16_t diskNumber = 0;
    uint16_t startDiskNumber = 0;
    uint16_t entriesOnDisk = 0;
    uint16_t entriesCentralDir = 0;
    uint32_t centralDirSize = 0;
    uint32_t offsetStartDir = 0;
    uint16_t commentLength = 0;

    static TZAZipCentralDirEnd Parse(std::span<const uint8_t, Size> bytes) {
        return ParseRecord<TZAZipCentralDirEnd>(bytes);
    }
    void Store(std::span<uint8_t, Size> bytes) const { StoreRecord(*this, bytes); }
    template <typename Self, typename Io> static constexpr void Fields(Self& r, Io& io) {
        io.Field(r.signature);
        io.Field(r.diskNumber);
        io.Field(r.startDiskNumber);
        io.Field(r.entriesOnDisk);
        io.Field(r.entriesCentralDir);
        io.Field(r.centralDirSize);
        io.Field(r.offsetStartDir);
        io.Field(r.commentLength);
    }
    friend bool operator==(const TZAZipCentralDirEnd&, const TZAZipCentralDirEnd&) = default;
};
static_assert(RecordFieldBytes<TZAZipCentralDirEnd>() == TZAZipCentralDirEnd::Size);

// ZIP64 end of central directory record: the 56 bytes the loader reads
// (extensible data that a writer appends is not read).
struct TZAZip64CentralDirEnd {
    static constexpr size_t Size = 56;
    uint32_t signature = 0;
    uint64_t centralDirEndSize = 0;
    uint16_t versionMadeBy = 0;
    uint16_t versionNeededToExtract = 0;
    uint32_t diskNumber = 0;
    uint32_t startDiskNumber = 0;
    uint64_t entriesOnDisk = 0;
    uint64_t entriesCentralDir = 0;
    uint64_t centralDirSize = 0;
    uint64_t offsetStartDir = 0;

    static TZAZip64CentralDirEnd Parse(std::span<const uint8_t, Size> bytes) {
        return ParseRecord<TZAZip64CentralDirEnd>(bytes);
    }
    void Store(std::span<uint8_t, Size> bytes) const { StoreRecord(*this, bytes); }
    template <typename Self, typename Io> static constexpr void Fields(Self& r, Io& io) {
        io.Field(r.signature);
        io.Field(r.centralDirEndSize);
        io.Field(r.versionMadeBy);
        io.Field(r.versionNeededToExtract);
        io.Field(r.diskNumber);
        io.Field(r.startDiskNumber);
        io.Field(r.entriesOnDisk);
        io.Field(r.entriesCentralDir);
        io.Field(r.centralDirSize);
        io.Field(r.offsetStartDir);
    }
    friend bool operator==(const TZAZip64CentralDirEnd&, const TZAZip64CentralDirEnd&) = default;
};
static_assert(RecordFieldBytes<TZAZip64CentralDirEnd>() == TZAZip64CentralDirEnd::Size);

// ZIP64 end of central directory locator (20 bytes, right before the end record).
struct TZAZip64CentralDirEndLocator {
    static constexpr size_t Size = 20;
    uint32_t signature = 0;
    uint32_t startDiskNumber = 0;
    uint64_t offsetStartDirEnd = 0;
    uint32_t totalNumberOfDisks = 0;

    static TZAZip64CentralDirEndLocator Parse(std::span<const uint8_t, Size> bytes) {
        return ParseRecord<TZAZip64CentralDirEndLocator>(bytes);
    }
    void Store(std::span<uint8_t, Size> bytes) const { StoreRecord(*this, bytes); }
    template <typename Self, typename Io> static constexpr void Fields(Self& r, Io& io) {
        io.Field(r.signature);
        io.Field(r.startDiskNumber);
        io.Field(r.offsetStartDirEnd);
        io.Field(r.totalNumberOfDisks);
    }
    friend bool operator==(const TZAZip64CentralDirEndLocator&,
                           const TZAZip64CentralDirEndLocator&) = default;
};
static_assert(RecordFieldBytes<TZAZip64CentralDirEndLocator>() ==
              TZAZip64CentralDirEndLocator::Size);

// Data descriptor with signature and 4-byte sizes (16 bytes).
struct TZAZipDataDescriptor {
    static constexpr size_t Size = 16;
    uint32_t signature = 0;
    uint32_t crc32 = 0;
    uint32_t compSize = 0;
    uint32_t unCompSize = 0;

    static TZAZipDataDescriptor Parse(std::span<const uint8_t, Size> bytes) {
        return ParseRecord<TZAZipDataDescriptor>(bytes);
    }
    void Store(std::span<uint8_t, Size> bytes) const { StoreRecord(*this, bytes); }
    template <typename Self, typename Io> static constexpr void Fields(Self& r, Io& io) {
        io.Field(r.signature);
        io.Field(r.crc32);
        io.Field(r.compSize);
        io.Field(r.unCompSize);
    }
};
static_assert(RecordFieldBytes<TZAZipDataDescriptor>() == TZAZipDataDescriptor::Size);

} // namespace za
