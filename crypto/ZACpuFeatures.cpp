/*
 * Queries cpuid, and xgetbv for the vector register state, once, and caches the flags for every
 * later caller; on other architectures all flags stay false.
 */
#include "crypto/ZACpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdint>

namespace za {

namespace {

TCpuFeatures Detect() {
    TCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return f;
    // Leaf 7 is read only when leaf 0 reports it.
    const unsigned maxLeaf = a;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    const bool osxsave = (c >> 27) & 1;
    f.PCLMULQDQ = (c >> 1) & 1;
    f.SSSE3 = (c >> 9) & 1;
    f.SSE41 = (c >> 19) & 1;
    f.AES = (c >> 25) & 1;
    const bool avx = (c >> 28) & 1;
    uint64_t xcr0 = 0;
    // xgetbv may only be used when the OS has enabled XSAVE; otherwise XCR0 stays 0 and no AVX
    // feature is reported.
    if (osxsave) {
        uint32_t lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
    }
    // AVX needs the OS to save XMM and YMM state (XCR0 bits 1 and 2); AVX-512 also needs the
    // opmask and both ZMM areas (bits 5 to 7).
    const bool ymmState = (xcr0 & 0x6) == 0x6;
    const bool zmmState = (xcr0 & 0xE6) == 0xE6;
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        f.SHA = (b >> 29) & 1;
        f.AVX2 = avx && ymmState && ((b >> 5) & 1);
        const bool avx512f = (b >> 16) & 1, avx512bw = (b >> 30) & 1, avx512vl = (b >> 31) & 1;
        f.AVX512 = f.AVX2 && zmmState && avx512f && avx512bw && avx512vl;
        f.VAES = f.AVX2 && f.AES && ((c >> 9) & 1);
        f.VPCLMULQDQ = f.AVX512 && f.PCLMULQDQ && ((c >> 10) & 1);
    }
#endif
    return f;
}

} // namespace

const TCpuFeatures& CpuFeatures() {
    static const TCpuFeatures features = Detect();
    return features;
}

} // namespace za
