// The inflater's engines in memory, one thread: the same raw Deflate stream
// (zlib level 6) decoded the way the pipeline feeds it (input chunks and an
// output buffer of 1 MiB each), with zlib and with ISA-L, beside zlib's own
// inflate over the same chunks. Two inputs: text-like data, and real files
// (the programs and libraries of this system, up to 64 MiB; $ZA_BENCH_FILES
// may name another folder).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zlib/ZAZlib.h"

#ifdef ZA_BENCH_ISAL
#include <isa-l/igzip_lib.h>

#endif

namespace {

using namespace za;

// kSize is both the size of the text-like input and the cap on the real files. kChunk is both the
// input chunk and the output buffer size.
constexpr size_t kSize = 64u << 20;
constexpr size_t kChunk = 1u << 20;

// The words are drawn with seed 5, so the data is the same on every run, and about one word in
// seven is followed by a digit. A pass can overshoot by at most 11 bytes ("directory " plus a
// digit), which the reserve of kSize + 16 covers; resize then trims to exactly kSize.
std::vector<uint8_t> TextLike() {
    static const char* words[] = {"archive ", "entry ",  "directory ", "the ",  "of ",
                                  "data ",    "stream ", "volume ",    "zip\n", "and ",
                                  "file ",    "name ",   "header ",    "a ",    "central "};
    std::mt19937 rng(5);
    std::vector<uint8_t> v;
    v.reserve(kSize + 16);
    while (v.size() < kSize) {
        // The modulus of 15 matches the number of words.
        for (const char* p = words[rng() % 15]; *p; ++p)
            v.push_back(static_cast<uint8_t>(*p));
        if (rng() % 7 == 0)
            v.push_back(static_cast<uint8_t>('0' + rng() % 10));
    }
    v.resize(kSize);
    return v;
}

std::vector<uint8_t> RealFiles() {
    // The variable replaces only the first folder. /usr/share/doc is still scanned afterwards
    // while fewer than kSize bytes are held.
    const char* env = std::getenv("ZA_BENCH_FILES");
    std::vector<uint8_t> v;
    std::error_code ec;
    for (const char* dir : {env ? env : "/usr/lib/x86_64-linux-gnu", "/usr/share/doc"}) {
        // The error_code overloads keep unreadable folders from throwing. The last file is
        // appended whole, so v can end up past kSize.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 dir, std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator() && v.size() < kSize;
             it.increment(ec)) {
            // is_regular_file follows links, so the is_symlink test is needed to skip links to
            // regular files.
            if (ec || !it->is_regular_file(ec) || it->is_symlink(ec))
                continue;
            std::ifstream f(it->path(), std::ios::binary);
            v.insert(v.end(), std::istreambuf_iterator<char>(f), {});
        }
    }
    // This trims the last file's overshoot. If the folders hold less than kSize, v stays shorter.
    v.resize(std::min(v.size(), kSize));
    return v;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& plain) {
    z_stream s{};
    // Negative window bits give raw Deflate, with no zlib header or trailer.
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives an upper bound on the output, so the single Z_FINISH call has room for
    // the whole stream. out is then cut to total_out.
    std::vector<uint8_t> out(deflateBound(&s, plain.size()));
    s.next_in = const_cast<Bytef*>(plain.data());
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

struct TData {
    std::vector<uint8_t> plain, raw;
};

const TData& Data(int which) {
    // Both inputs are built on the first call, whichever one is asked for. Each is compressed
    // lazily, once, the first time it is requested.
    static TData text{TextLike(), {}}, real{RealFiles(), {}};
    TData& d = which == 0 ? text : real;
    if (d.raw.empty())
        d.raw = Deflate(d.plain);
    return d;
}

// The pipeline's loop over one stream.
uint64_t InflateAll(TZAInflater& z, const std::vector<uint8_t>& raw, std::vector<uint8_t>& out) {
    // Init resets the inflater, so one TZAInflater serves every pass.
    z.Init();
    for (size_t at = 0; at < raw.size(); at += kChunk) {
        // The last chunk may be short. For example, 20.3 MiB of raw data gives 20 full chunks and
        // one of 0.3 MiB.
        z.SetInput(raw.data() + at, std::min(kChunk, raw.size() - at));
        for (;;) {
            z.SetOutput(out.data(), out.size());
            const int rc = z.Inflate();
            // The loop stops on an error, at stream end, or when output space remains but the
            // chunk is used up. A full output buffer is emptied and the call repeats; only
            // TotalOut is kept.
            if (rc < 0 || rc == Z_STREAM_END || (z.AvailOut() > 0 && z.AvailIn() == 0))
                break;
        }
    }
    return z.TotalOut();
}

void BM_Engine(benchmark::State& state) {
    const TData& d = Data(static_cast<int>(state.range(1)));
    const auto engine = static_cast<TZAInflateEngine>(state.range(0));
    // This run is skipped when the engine asked for is not available.
    if (!InflateEngineAvailable(engine)) {
        state.SkipWithError("this build has only zlib");
        return;
    }
    std::vector<uint8_t> out(kChunk);
    TZAInflater z(engine);
    for (auto _ : state) {
        if (InflateAll(z, d.raw, out) != d.plain.size())
            state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
    // The ratio is an integer percentage of compressed to plain size. For example, 20 MiB from 64
    // MiB gives 100*20/64 = 31%.
    state.SetLabel(std::string(engine == ieZlib ? "zlib" : "ISA-L") +
                   (state.range(1) == 0 ? ", text-like" : ", real files") + ", ratio " +
                   std::to_string(100 * d.raw.size() / d.plain.size()) + "%");
}
// The product gives 2 engines × 2 inputs = 4 runs. range(0) selects the engine and range(1) the
// input.
BENCHMARK(BM_Engine)->ArgsProduct({{ieZlib, ieIsal}, {0, 1}})->Unit(benchmark::kMillisecond);

// zlib's own inflate in raw mode over the same chunks, for comparison.
void BM_ZlibItself(benchmark::State& state) {
    const TData& d = Data(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(kChunk);
    for (auto _ : state) {
        z_stream s{};
        // Raw mode matches the stream that Deflate produced.
        inflateInit2(&s, -MAX_WBITS);
        uint64_t total = 0;
        for (size_t at = 0; at < d.raw.size(); at += kChunk) {
            s.next_in = const_cast<Bytef*>(d.raw.data() + at);
            s.avail_in = static_cast<uInt>(std::min(kChunk, d.raw.size() - at));
            do {
                s.next_out = out.data();
                s.avail_out = static_cast<uInt>(out.size());
                // The return code is not checked. The loop repeats only while the output buffer
                // comes back full.
                inflate(&s, Z_NO_FLUSH);
                total += out.size() - s.avail_out;
            } while (s.avail_out == 0);
        }
        inflateEnd(&s);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
}
BENCHMARK(BM_ZlibItself)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef ZA_BENCH_ISAL
// ISA-L's own streaming inflate over the same chunks: the ceiling.
void BM_IsalItself(benchmark::State& state) {
    const TData& d = Data(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(kChunk);
    // The state is allocated once and reset for each pass by isal_inflate_init.
    auto st = std::make_unique<inflate_state>();
    for (auto _ : state) {
        isal_inflate_init(st.get());
        uint64_t total = 0;
        for (size_t at = 0; at < d.raw.size(); at += kChunk) {
            st->next_in = const_cast<uint8_t*>(d.raw.data() + at);
            st->avail_in = static_cast<uint32_t>(std::min(kChunk, d.raw.size() - at));
            do {
                st->next_out = out.data();
                st->avail_out = static_cast<uint32_t>(out.size());
                // Any result other than OK ends this chunk's loop, without counting that call's
                // output.
                if (isal_inflate(st.get()) != ISAL_DECOMP_OK)
                    break;
                total += out.size() - st->avail_out;
            } while (st->avail_out == 0);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
}
BENCHMARK(BM_IsalItself)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

} // namespace

// BENCHMARK_MAIN provides main for the benchmarks in this file.
BENCHMARK_MAIN();
