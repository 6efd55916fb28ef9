// Loading the directory of archives with 10,000, 100,000 and 1,000,000
// entries (32-character names, stored, empty), made in memory: bare central
// headers as Python's zipfile writes them, and headers carrying the two extra
// blocks Info-ZIP zip writes on Unix (UT with the time, ux with owner IDs).
// Reports the load time and the heap the loaded directory keeps per entry:
// in all (heap_B/entry), for the names' UTF-16 characters (names_B/entry)
// and beyond them (beyond_names_B/entry), and for the heap blocks that hold
// the names (name_blocks_B/entry: the characters, the terminator and the
// allocator's rounding and header) and beyond those (beyond_name_blocks_B/entry).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/Component.h"
#include "platform/Stream.h"
#include "zip/ZAArchiverHost.h"
#include "zip/ZADirManager.h"
#include "zip/ZARecords.h"

namespace {

class BenchHost : public za::IZAArchiverHost {
public:
    bool OpenCorruptedArchives() const override { return true; }
    za::TZASpanningMode SpanningMode() const override { return za::smNone; }
    bool OEMFileNames() const override { return true; }
    za::TStream* ArchiveStream() const override { return stream; }
    std::u16string SFXStub() const override { return {}; }
    int64_t GetVolumeSize(const za::TZAVolumeNumberInfo&) const override { return -1; }
    za::TZAVolumeNumberInfo& VolumeNumberInfo() override { return info; }
    void OpenVolume(const za::TZAVolumeNumberInfo&) override {}
    const za::TComponent* Component() const override { return nullptr; }
    za::TStream* stream = nullptr;
    za::TZAVolumeNumberInfo info;
};

// Local headers, then the central directory, then the end records (ZIP64
// ones when the count needs them).
std::string MakeArchive(int64_t entries, bool infoZipExtras) {
    std::string out;
    out.reserve(static_cast<size_t>(entries) * (30 + 46 + 60 + 24) + 200);
    // UT: flags 1 and a modification time; ux: version 1, 4-byte UID and GID.
    const std::string extra = infoZipExtras ? std::string("UT\x05\x00\x01\x5A\x38\x66\x66"
                                                          "ux\x0B\x00\x01\x04\xE8\x03\x00"
                                                          "\x00\x04\xE8\x03\x00\x00",
                                                          24)
                                            : std::string();
    std::vector<uint32_t> offsets(static_cast<size_t>(entries));
    char name[64];
    auto nameOf = [&](int64_t i) {
        std::snprintf(name, sizeof(name), "dir%03d/file_%016lld.txt", static_cast<int>(i % 1000),
                      static_cast<long long>(i));
        return std::string(name); // 32 characters
    };
    uint8_t h[46];
    for (int64_t i = 0; i < entries; ++i) {
        const std::string n = nameOf(i);
        offsets[static_cast<size_t>(i)] = static_cast<uint32_t>(out.size());
        za::TZAZipLocalHeader lh;
        lh.signature = za::ZipLocalHeaderSignature;
        lh.extractVersion = 10;
        lh.nameLength = static_cast<uint16_t>(n.size());
        lh.Store(std::span(h).first<za::TZAZipLocalHeader::Size>());
        out.append(reinterpret_cast<const char*>(h), za::TZAZipLocalHeader::Size);
        out += n;
    }
    const uint64_t dirStart = out.size();
    for (int64_t i = 0; i < entries; ++i) {
        const std::string n = nameOf(i);
        za::TZAZipCentralDir cd;
        cd.signature = za::ZipCentralHeaderSignature;
        cd.versionMadeBy = 20;
        cd.extractVersion = 10;
        cd.nameLength = static_cast<uint16_t>(n.size());
        cd.extraLength = static_cast<uint16_t>(extra.size());
        cd.externalAttr = 0x20;
        cd.relOffsetLH = offsets[static_cast<size_t>(i)];
        cd.Store(h);
        out.append(reinterpret_cast<const char*>(h), za::TZAZipCentralDir::Size);
        out += n;
        out += extra;
    }
    const uint64_t dirSize = out.size() - dirStart;
    const bool zip64 = entries > 0xFFFE;
    if (zip64) {
        uint8_t z[za::TZAZip64CentralDirEnd::Size];
        za::TZAZip64CentralDirEnd r;
        r.signature = za::Zip64CentralDirEndSignature;
        r.centralDirEndSize = 44;
        r.versionMadeBy = r.versionNeededToExtract = 45;
        r.entriesOnDisk = r.entriesCentralDir = static_cast<uint64_t>(entries);
        r.centralDirSize = dirSize;
        r.offsetStartDir = dirStart;
        const uint64_t at = out.size();
        r.Store(z);
        out.append(reinterpret_cast<const char*>(z), sizeof(z));
        uint8_t l[za::TZAZip64CentralDirEndLocator::Size];
        za::TZAZip64CentralDirEndLocator loc;
        loc.signature = za::Zip64CentralDirEndLocatorSignature;
        loc.offsetStartDirEnd = at;
        loc.totalNumberOfDisks = 1;
        loc.Store(l);
        out.append(reinterpret_cast<const char*>(l), sizeof(l));
    }
    uint8_t e[za::TZAZipCentralDirEnd::Size];
    za::TZAZipCentralDirEnd end;
    end.signature = za::ZipCentralDirEndSignature;
    end.entriesOnDisk = end.entriesCentralDir = zip64 ? 0xFFFF : static_cast<uint16_t>(entries);
    end.centralDirSize = static_cast<uint32_t>(dirSize);
    end.offsetStartDir = static_cast<uint32_t>(dirStart);
    end.Store(e);
    out.append(reinterpret_cast<const char*>(e), sizeof(e));
    return out;
}

const std::string& Archive(int64_t entries, bool infoZipExtras) {
    static std::map<std::pair<int64_t, bool>, std::string> cache;
    const auto key = std::make_pair(entries, infoZipExtras);
    auto it = cache.find(key);
    if (it == cache.end()) {
        cache.clear(); // one archive at a time: the big ones take 170 MB
        it = cache.emplace(key, MakeArchive(entries, infoZipExtras)).first;
    }
    return it->second;
}

void LoadDirectory(benchmark::State& state, bool infoZipExtras) {
    const int64_t entries = state.range(0);
    const std::string& bytes = Archive(entries, infoZipExtras);
    double heapPerEntry = 0;
    double namesPerEntry = 0;
    double nameBlocksPerEntry = 0;
    for (auto _ : state) {
        za::TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        BenchHost host;
        host.stream = &stream;
        const auto m0 = mallinfo2();
        const size_t before = m0.uordblks + m0.hblkhd;
        auto dm = std::make_unique<za::TZADirManager>(&stream, false, host);
        dm->LoadDir();
        const auto m1 = mallinfo2();
        const size_t after = m1.uordblks + m1.hblkhd;
        heapPerEntry = static_cast<double>(after - before) / static_cast<double>(entries);
        if (dm->CDir().Count() != entries)
            state.SkipWithError("wrong entry count");
        size_t nameBytes = 0;
        size_t nameBlockBytes = 0;
        for (int32_t i = 0; i < dm->CDir().Count(); ++i) {
            const std::u16string& name = dm->CDir().ItemsPtr(i).Name;
            nameBytes += name.size() * sizeof(char16_t);
            // A name longer than the string's own buffer is in a heap block
            // of its own, behind the allocator's 8-byte size header.
            if (name.capacity() > std::u16string().capacity())
                nameBlockBytes += malloc_usable_size(const_cast<char16_t*>(name.data())) + 8;
        }
        namesPerEntry = static_cast<double>(nameBytes) / static_cast<double>(entries);
        nameBlocksPerEntry = static_cast<double>(nameBlockBytes) / static_cast<double>(entries);
        state.PauseTiming();
        dm.reset();
        state.ResumeTiming();
    }
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries),
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.counters["heap_B/entry"] = heapPerEntry;
    state.counters["names_B/entry"] = namesPerEntry;
    state.counters["beyond_names_B/entry"] = heapPerEntry - namesPerEntry;
    state.counters["name_blocks_B/entry"] = nameBlocksPerEntry;
    state.counters["beyond_name_blocks_B/entry"] = heapPerEntry - nameBlocksPerEntry;
    state.counters["archive_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_LoadDirectory(benchmark::State& state) {
    LoadDirectory(state, false);
}
void BM_LoadDirectoryInfoZipExtras(benchmark::State& state) {
    LoadDirectory(state, true);
}

BENCHMARK(BM_LoadDirectory)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadDirectoryInfoZipExtras)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
