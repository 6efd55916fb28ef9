#include "platform/CodePage.h"

#include "platform/SystemInternal.h"
#include "platform/Utf8Internal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace za {

namespace {

#include "platform/codepage_tables.inc"

constexpr size_t kPageCount = sizeof(kPages) / sizeof(kPages[0]);

int PageIndex(uint16_t codePage) {
    for (size_t i = 0; i < kPageCount; ++i) {
        if (kPages[i] == codePage) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool IsOemPage(uint16_t cp) {
    return cp == 437 || cp == 850 || cp == 866;
}
bool IsAnsiPage(uint16_t cp) {
    return cp == 1251 || cp == 1252;
}

// Unicode to byte for one page: sorted (code unit, byte) pairs.
using ReverseTable = std::vector<std::pair<char16_t, uint8_t>>;

ReverseTable MakeReverse(const char16_t* toUnicode) {
    ReverseTable t;
    for (int b = 0; b < 256; ++b) {
        t.emplace_back(toUnicode[b], static_cast<uint8_t>(b));
    }
    // Stable: for a character two bytes share, the lower byte wins.
    std::stable_sort(t.begin(), t.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return t;
}

const ReverseTable& Reverse(int index) {
    static const std::array<ReverseTable, kPageCount> tables = [] {
        std::array<ReverseTable, kPageCount> t;
        for (size_t p = 0; p < kPageCount; ++p) {
            t[p] = MakeReverse(kToUnicode[p]);
        }
        return t;
    }();
    return tables[static_cast<size_t>(index)];
}

// A single-byte page the tables lack but the system converts (Windows has
// many); made once per page and kept for the life of the process.
struct SystemPage {
    std::array<char16_t, 256> toUnicode{};
    ReverseTable reverse;
};

const SystemPage* SystemPageOf(uint16_t codePage) {
    static std::mutex mutex;
    static auto* pages = new std::map<uint16_t, std::unique_ptr<SystemPage>>;
    std::lock_guard<std::mutex> guard(mutex);
    auto it = pages->find(codePage);
    if (it == pages->end()) {
        auto page = std::make_unique<SystemPage>();
        if (detail::SystemCodePageTable(codePage, page->toUnicode.data())) {
            page->reverse = MakeReverse(page->toUnicode.data());
        } else {
            page.reset();
        }
        it = pages->emplace(codePage, std::move(page)).first;
    }
    return it->second.get();
}

// Byte to Unicode of a page, from the tables or the system; null when neither has it.
const char16_t* ToUnicodeTable(uint16_t codePage) {
    const int page = PageIndex(codePage);
    if (page >= 0) {
        return kToUnicode[page];
    }
    const SystemPage* sys = SystemPageOf(codePage);
    return sys != nullptr ? sys->toUnicode.data() : nullptr;
}

const ReverseTable* ReverseTableOf(uint16_t codePage) {
    const int page = PageIndex(codePage);
    if (page >= 0) {
        return &Reverse(page);
    }
    const SystemPage* sys = SystemPageOf(codePage);
    return sys != nullptr ? &sys->reverse : nullptr;
}

// The byte of a character in a page, or "?".
char ByteOf(const ReverseTable& rev, char16_t c) {
    auto it = std::lower_bound(rev.begin(), rev.end(), c,
                               [](const auto& e, char16_t v) { return e.first < v; });
    return it != rev.end() && it->first == c ? static_cast<char>(it->second) : '?';
}

// A page the tables lack may serve as OEM or ANSI page when the system has it.
bool FitsRole(uint16_t codePage, bool (*tableRole)(uint16_t)) {
    return PageIndex(codePage) >= 0 ? tableRole(codePage) : SystemPageOf(codePage) != nullptr;
}

// The system's pair when it can serve, else 866/1251.
uint32_t InitialPair() {
    uint16_t oem = 866;
    uint16_t ansi = 1251;
    detail::SystemCodePages(oem, ansi);
    if (!FitsRole(oem, IsOemPage) || !FitsRole(ansi, IsAnsiPage)) {
        oem = 866;
        ansi = 1251;
    }
    return (uint32_t{oem} << 16) | ansi;
}

// The process-wide pair, packed so that both change together.
std::atomic<uint32_t> gPair{InitialPair()};

} // namespace

bool IsSupportedCodePage(uint16_t codePage) {
    return ToUnicodeTable(codePage) != nullptr;
}

bool SetCodePages(uint16_t oemCodePage, uint16_t ansiCodePage) {
    if (!FitsRole(oemCodePage, IsOemPage) || !FitsRole(ansiCodePage, IsAnsiPage)) {
        return false;
    }
    gPair.store((uint32_t{oemCodePage} << 16) | ansiCodePage);
    return true;
}

uint16_t OemCodePage() {
    return static_cast<uint16_t>(gPair.load() >> 16);
}
uint16_t AnsiCodePage() {
    return static_cast<uint16_t>(gPair.load() & 0xFFFF);
}

std::string OemToAnsi(const std::string& oem) {
    const uint32_t pair = gPair.load();
    return OemToAnsi(oem, static_cast<uint16_t>(pair >> 16), static_cast<uint16_t>(pair & 0xFFFF));
}

std::string OemToAnsi(const std::string& oem, uint16_t oemCodePage, uint16_t ansiCodePage) {
    const int from = PageIndex(oemCodePage);
    const int to = PageIndex(ansiCodePage);
    if (oemCodePage == ansiCodePage) {
        return oem;
    }
    std::string out(oem);
    if (from >= 0 && to >= 0) {
        const uint8_t* table = kConvert[from][to];
        for (auto& c : out) {
            c = static_cast<char>(table[static_cast<uint8_t>(c)]);
        }
        return out;
    }
    // A page from the system: through Unicode, "?" for what the ANSI page lacks.
    const char16_t* toUnicode = ToUnicodeTable(oemCodePage);
    const ReverseTable* rev = ReverseTableOf(ansiCodePage);
    if (toUnicode == nullptr || rev == nullptr) {
        return oem;
    }
    for (auto& c : out) {
        const char16_t u = toUnicode[static_cast<uint8_t>(c)];
        c = ByteOf(*rev, u);
    }
    return out;
}

std::u16string CodePageToUnicode(const std::string& text, uint16_t codePage) {
    std::u16string out;
    out.reserve(text.size());
    const char16_t* table = ToUnicodeTable(codePage);
    if (table == nullptr) {
        // Unknown page: only ASCII is certain.
        for (unsigned char c : text) {
            out.push_back(c < 0x80 ? char16_t(c) : u'?');
        }
        return out;
    }
    for (unsigned char c : text) {
        out.push_back(table[c]);
    }
    return out;
}

std::string UnicodeToCodePage(const std::u16string& text, uint16_t codePage) {
    std::string out;
    out.reserve(text.size());
    const ReverseTable* rev = ReverseTableOf(codePage);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i; // a character above U+FFFF: one "?" for the pair
            out.push_back('?');
            continue;
        }
        if (rev == nullptr) {
            out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            continue;
        }
        out.push_back(ByteOf(*rev, c));
    }
    return out;
}

bool DecodeUtf8(const std::string& bytes, std::u16string& out) {
    std::u16string result;
    result.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const size_t len = detail::DecodeUtf8Step(p + i, bytes.size() - i, cp);
        if (len == 0) {
            return false;
        }
        detail::AppendUtf16(result, cp);
        i += len;
    }
    out = std::move(result);
    return true;
}

std::string EncodeUtf8(const std::u16string& text) {
    return detail::EncodeUtf8Text(text);
}

} // namespace za
