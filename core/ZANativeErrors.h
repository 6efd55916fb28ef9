// The native error numbers the engine raises: each names where and why an
// EZAException was raised (ZAConst.cpp maps it to its message text).
#pragma once

#include <cstdint>

namespace za {

// Directory array (index out of bounds, hashed name list).
inline constexpr int32_t NativeSetItemOutOfBounds = 1;
inline constexpr int32_t NativeGetItemOutOfBounds = 2;
inline constexpr int32_t NativeItemPtrOutOfBounds = 3;
inline constexpr int32_t NativeDeleteItemOutOfBounds = 4;
inline constexpr int32_t NativeSetItemHashInvalid = 58;
inline constexpr int32_t NativeSetItemNameHashInvalid = 59;
// The archive object's model and life.
inline constexpr int32_t NativeInvalidCompressionMode = 5;
inline constexpr int32_t NativeBlankFileNameOpen = 9;
inline constexpr int32_t NativeBlankFileNameOpenMode = 10;
inline constexpr int32_t NativeArchiveNotFound = 12;
inline constexpr int32_t NativeArchiveNotOpen = 13;
inline constexpr int32_t NativeNotInUpdate = 26;
inline constexpr int32_t NativeExistingArchiveInMemory = 28;
inline constexpr int32_t NativeBlankFileNameInMemory = 29;
inline constexpr int32_t NativeReadOnlyUpdate = 32;
inline constexpr int32_t NativeNoCentralDirEnd = 48;
inline constexpr int32_t NativeCustomStreamMultiVolume = 51;
inline constexpr int32_t NativeMultiVolumeNotModifiable = 52;
inline constexpr int32_t NativeMultiVolumeTransactions = 62;
// Extraction and the entry pipeline.
inline constexpr int32_t NativeDataCheckFailed = 8;
inline constexpr int32_t NativeNotFoundExtract = 15;
inline constexpr int32_t NativeIndexOutOfBounds = 16;
inline constexpr int32_t NativeCannotCreateFile = 19;
inline constexpr int32_t NativeCannotCreateDir = 20;
inline constexpr int32_t NativeNotFoundPassword = 42;
inline constexpr int32_t NativeDeflate64 = 55;
// Loading the directory and opening volumes.
inline constexpr int32_t NativeInvalidArchive = 35;
inline constexpr int32_t NativeNoZip64CentralDirEnd = 40;
inline constexpr int32_t NativeCannotOpenArchive = 44;
inline constexpr int32_t NativeVolumeRequestCancelled = 45;
inline constexpr int32_t NativeStubTooLargeForVolume = 47;
inline constexpr int32_t NativeDamagedDirectory = 57;
// Events.
inline constexpr int32_t NativeFileNameTooLong = 61;
inline constexpr int32_t NativeDiskFull = 65;

} // namespace za
