/*
 * Keeps an archive's directory entries in a growable array alongside hash indexes that look names
 * up while ignoring ASCII case. TZAStringHash is a chained table whose links and key characters
 * come from pooled blocks. TZAHashedStringList rebuilds its value and name hashes lazily, only
 * when a lookup needs them. TZANameIndex stores one hash and one chain link per position, and
 * compares candidate names against the caller's items. TZADirArray's name index covers a prefix of
 * its items, positions 0 to Count()-1. That prefix grows only when the item at the next position
 * is set, so items must be set in rising order to become findable.
 */
#include "zip/ZADirArray.h"

#include <algorithm>
#include <random>

#include "core/ZAExcept.h"
#include "core/ZANativeErrors.h"

namespace za {

// Only A to Z change; other letters, including accented ones, stay as they are.
std::u16string LowerCaseAscii(std::u16string s) {
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + (u'a' - u'A'));
    return s;
}

// ---------------------------------------------------------------- TZAStringHash

namespace {
// Pool blocks start small (most tables hold few keys) and double up to these.
constexpr size_t MaxLinkBlock = 4096;
constexpr size_t MaxKeyChunk = 1 << 16;
} // namespace

// A size of 0 becomes one bucket, so the modulo in the lookups never divides by zero.
TZAStringHash::TZAStringHash(uint32_t aSize)
    : Buckets(aSize == 0 ? 1 : aSize, nullptr), FSize(aSize == 0 ? 1 : aSize) {}

TZAStringHash::~TZAStringHash() {
    Clear();
}

// Rotates left by 2 and XORs in each character; an empty key hashes to 0.
uint32_t TZAStringHash::HashKey(std::u16string_view key) const {
    uint32_t h = 0;
    for (char16_t c : key)
        h = ((h << 2) | (h >> 30)) ^ static_cast<uint32_t>(c);
    return h;
}

// Returns the slot that points at the first item with this key, or the null slot at the end of its
// chain, so callers can unlink or insert through it.
TZAStringHash::THashItem** TZAStringHash::FindLink(std::u16string_view key) const {
    THashItem** link = &Buckets[HashKey(key) % FSize];
    while (*link != nullptr && (*link)->Key() != key)
        link = &(*link)->Next;
    return link;
}

// Freed links are reused first. Otherwise blocks hold 16, 32, 64 and so on links, up to 4096; a
// block is never released before Clear.
TZAStringHash::THashItem* TZAStringHash::NewLink() {
    if (FFreeLinks != nullptr) {
        THashItem* item = FFreeLinks;
        FFreeLinks = item->Next;
        return item;
    }
    if (FLinkBlocks.empty() || FLinksUsedInBlock == FLinkBlockSize) {
        FLinkBlockSize =
            std::min(MaxLinkBlock, FLinkBlocks.empty() ? size_t{16} : FLinkBlockSize * 2);
        FLinkBlocks.emplace_back(new THashItem[FLinkBlockSize]);
        FLinksUsedInBlock = 0;
    }
    return &FLinkBlocks.back()[FLinksUsedInBlock++];
}

// Only the link returns to the free list; its key characters stay in their chunk until Clear.
void TZAStringHash::FreeLink(THashItem* item) {
    item->Next = FFreeLinks;
    FFreeLinks = item;
}

// Duplicates are not checked. The new link goes to the head of its chain, so of several equal keys
// the one added last is found.
void TZAStringHash::Add(std::u16string_view key, int32_t value) {
    // Key characters go to the current chunk (a key longer than a chunk gets its own).
    if (FKeyChunks.empty() || FKeyChunkSize - FKeyChunkUsed < key.size()) {
        // For example, after chunks of 256 and 512 characters, a 2000-character key gets a chunk
        // of 2000 rather than 1024.
        const size_t next =
            std::min(MaxKeyChunk, FKeyChunks.empty() ? size_t{256} : FKeyChunkSize * 2);
        FKeyChunkSize = std::max(next, key.size());
        FKeyChunks.emplace_back(new char16_t[FKeyChunkSize]);
        FKeyChunkUsed = 0;
    }
    char16_t* chars = FKeyChunks.back().get() + FKeyChunkUsed;
    std::copy(key.begin(), key.end(), chars);
    FKeyChunkUsed += key.size();
    THashItem*& head = Buckets[HashKey(key) % FSize];
    THashItem* item = NewLink();
    *item = THashItem{head, chars, static_cast<uint32_t>(key.size()), value};
    head = item;
}

// Drops every pooled block and chunk at once. Bucket pointers are cleared first, so none refers to
// freed links.
void TZAStringHash::Clear() {
    std::fill(Buckets.begin(), Buckets.end(), nullptr);
    FLinkBlocks.clear();
    FLinksUsedInBlock = 0;
    FLinkBlockSize = 0;
    FFreeLinks = nullptr;
    FKeyChunks.clear();
    FKeyChunkUsed = 0;
    FKeyChunkSize = 0;
}

void TZAStringHash::Remove(std::u16string_view key) {
    THashItem** link = FindLink(key);
    if (*link != nullptr) {
        THashItem* item = *link;
        *link = item->Next;
        FreeLink(item);
    }
}

// Unlike Remove, this matches the value as well, so it drops the link for one exact position among
// equal keys.
void TZAStringHash::RemoveValue(std::u16string_view key, int32_t value) {
    THashItem** link = &Buckets[HashKey(key) % FSize];
    while (*link != nullptr && ((*link)->Key() != key || (*link)->Value != value))
        link = &(*link)->Next;
    if (*link != nullptr) {
        THashItem* item = *link;
        *link = item->Next;
        FreeLink(item);
    }
}

// Changes only the first match, which is the most recently added link with this key.
bool TZAStringHash::Modify(std::u16string_view key, int32_t value) {
    THashItem* item = *FindLink(key);
    if (item == nullptr)
        return false;
    item->Value = value;
    return true;
}

// Returns -1 when the key is absent.
int32_t TZAStringHash::ValueOf(std::u16string_view key) const {
    const THashItem* item = *FindLink(key);
    return item != nullptr ? item->Value : -1;
}

// ---------------------------------------------------------- TZAHashedStringList

namespace {

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// The name index holds names taken from archives. Its tables use a key
// function with a per-process random seed, so that an archive cannot be
// crafted whose names all fall into one chain (which would make loading
// quadratic). Lookups give the same positions as with any other key function.
// ASCII capitals hash as their lower-case letters.
uint32_t SeededNameHash(std::u16string_view key) {
    static const uint64_t seed = [] {
        std::random_device rd;
        return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ 0x9E3779B97F4A7C15ull;
    }();
    uint64_t h = seed;
    for (char16_t c : key) {
        h = (h ^ static_cast<uint64_t>(LowerAscii(c))) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

// Lengths must match; characters are equal when they match exactly or when both lower to the same
// ASCII letter.
bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// Hiding the seeded key function behind the virtual HashKey lets every base-class method use it
// unchanged.
class TZASeededStringHash : public TZAStringHash {
public:
    using TZAStringHash::TZAStringHash;
    uint32_t HashKey(std::u16string_view key) const override { return SeededNameHash(key); }
};

bool IsLowerAscii(std::u16string_view s) {
    for (char16_t c : s)
        if (c >= u'A' && c <= u'Z')
            return false;
    return true;
}

// Calls f with the key of s: s itself when it has no ASCII capitals.
template <typename F> auto WithKey(std::u16string_view s, F f) {
    // Avoids building a lowered copy for names that are already lower case.
    if (IsLowerAscii(s))
        return f(s);
    const std::u16string lower = LowerCaseAscii(std::u16string(s));
    return f(std::u16string_view(lower));
}

// The text before the first '=' is the name, or the whole string when it has none.
std::u16string NamePart(const std::u16string& s) {
    const auto eq = s.find(u'=');
    return eq == std::u16string::npos ? s : s.substr(0, eq);
}

} // namespace

TZAHashedStringList::TZAHashedStringList() = default;
TZAHashedStringList::~TZAHashedStringList() = default;

// The value hash gets the new key only while it is current; a stale one is rebuilt in full later
// anyway.
int32_t TZAHashedStringList::Add(std::u16string s) {
    const auto position = static_cast<int32_t>(FStrings.size());
    if (FValueHash && FValueHashValid)
        WithKey(s, [&](std::u16string_view key) { FValueHash->Add(key, position); });
    FStrings.push_back(std::move(s));
    // With a 1000-bucket table, the 5001st string discards it. The next lookup then builds a table
    // with 5001 buckets, keeping chains short.
    if (FValueHash && FStrings.size() > 5ull * FValueHash->Size()) {
        FValueHash.reset();
        FValueHashValid = false;
    }
    FNameHashValid = false;
    return position;
}

// Keys are added in rising position order, so among duplicate strings IndexOf finds the highest
// position.
void TZAHashedStringList::MakeValueHashCurrent() {
    if (FValueHash && FValueHashValid)
        return;
    if (!FValueHash) {
        FValueHash = std::make_unique<TZASeededStringHash>(
            static_cast<uint32_t>(std::max<size_t>(FStrings.size(), 1000)));
    } else {
        FValueHash->Clear();
    }
    for (size_t i = 0; i < FStrings.size(); ++i)
        WithKey(FStrings[i],
                [&](std::u16string_view key) { FValueHash->Add(key, static_cast<int32_t>(i)); });
    FValueHashValid = true;
}

int32_t TZAHashedStringList::IndexOf(const std::u16string& s) {
    MakeValueHashCurrent();
    return WithKey(s, [&](std::u16string_view key) { return FValueHash->ValueOf(key); });
}

// Any Add, Update, Delete or Clear marks the name hash stale, so the first lookup after a change
// rebuilds it over every string.
int32_t TZAHashedStringList::IndexOfName(const std::u16string& name) {
    if (!FNameHash) {
        FNameHash = std::make_unique<TZASeededStringHash>(256);
        FNameHashValid = false;
    }
    if (!FNameHashValid) {
        FNameHash->Clear();
        for (size_t i = 0; i < FStrings.size(); ++i)
            FNameHash->Add(LowerCaseAscii(NamePart(FStrings[i])), static_cast<int32_t>(i));
        FNameHashValid = true;
    }
    return FNameHash->ValueOf(LowerCaseAscii(name));
}

void TZAHashedStringList::Update(int32_t index, std::u16string newValue) {
    if (index < 0 || index >= Count())
        return;
    MakeValueHashCurrent();
    // Removes the link of this very position: with duplicate strings, the
    // first link found for the old string may belong to another position.
    WithKey(FStrings[static_cast<size_t>(index)],
            [&](std::u16string_view key) { FValueHash->RemoveValue(key, index); });
    WithKey(newValue, [&](std::u16string_view key) { FValueHash->Add(key, index); });
    FStrings[static_cast<size_t>(index)] = std::move(newValue);
    FNameHashValid = false;
}

// Erasing shifts later positions, so both hashes must be rebuilt before their next lookup.
void TZAHashedStringList::Delete(int32_t index) {
    if (index < 0 || index >= Count())
        return;
    FStrings.erase(FStrings.begin() + index);
    FValueHashValid = false;
    FNameHashValid = false;
}

void TZAHashedStringList::Clear() {
    FStrings.clear();
    FStrings.shrink_to_fit();
    if (FValueHash) {
        FValueHash->Clear();
        // An empty table matches the now empty list, so it is marked current without a rebuild.
        FValueHashValid = true;
    }
    FNameHashValid = false;
}

// ------------------------------------------------------------------ TZANameIndex

void TZANameIndex::Rehash(size_t buckets) {
    // Bucket counts are powers of two (1024, 2048, ...), so masking with size minus one picks the
    // bucket.
    FBuckets.assign(buckets, -1);
    // Linking in rising order puts the higher positions first in each chain.
    for (int32_t i = 0; i < Count(); ++i) {
        int32_t& head = FBuckets[FHash[static_cast<size_t>(i)] & (buckets - 1)];
        FNext[static_cast<size_t>(i)] = head;
        head = i;
    }
}

// Keeps each chain in descending position order. The walk stops at the first smaller position or
// at the -1 terminator.
void TZANameIndex::Link(int32_t position) {
    const auto p = static_cast<size_t>(position);
    int32_t* link = &FBuckets[FHash[p] & (FBuckets.size() - 1)];
    while (*link > position)
        link = &FNext[static_cast<size_t>(*link)];
    FNext[p] = *link;
    *link = position;
}

// Does nothing when the position is not in its chain.
void TZANameIndex::Unlink(int32_t position) {
    const auto p = static_cast<size_t>(position);
    int32_t* link = &FBuckets[FHash[p] & (FBuckets.size() - 1)];
    while (*link >= 0 && *link != position)
        link = &FNext[static_cast<size_t>(*link)];
    if (*link == position)
        *link = FNext[p];
}

// The first Add finds no buckets, since 1 > 0, and builds 1024; the 1025th triggers a rebuild with
// 2048.
void TZANameIndex::Add(std::u16string_view name) {
    const int32_t position = Count();
    FHash.push_back(SeededNameHash(name));
    FNext.push_back(-1);
    // At most one position per bucket on average; the table doubles.
    if (FHash.size() > FBuckets.size())
        Rehash(std::max<size_t>(1024, FBuckets.size() * 2));
    else
        Link(position);
}

// The old hash picks the chain to unlink from, so it must be replaced only after Unlink.
void TZANameIndex::Update(int32_t index, std::u16string_view name) {
    if (index < 0 || index >= Count())
        return;
    Unlink(index);
    FHash[static_cast<size_t>(index)] = SeededNameHash(name);
    Link(index);
}

void TZANameIndex::Truncate(int32_t count) {
    if (count >= Count())
        return;
    if (count <= 0) {
        Clear();
        return;
    }
    // Going down from the top, each position is at the head of its chain once all higher ones are
    // gone.
    for (int32_t i = Count() - 1; i >= count; --i)
        Unlink(i);
    FHash.resize(static_cast<size_t>(count));
    FNext.resize(static_cast<size_t>(count));
}

void TZANameIndex::Clear() {
    // Swapping with empty vectors frees the memory, which clear() would keep.
    std::vector<int32_t>().swap(FBuckets);
    std::vector<int32_t>().swap(FNext);
    std::vector<uint32_t>().swap(FHash);
}

// The index holds only hashes; names come from items. Chains run in descending order, so the
// highest matching position is returned.
int32_t TZANameIndex::IndexOf(std::u16string_view name, const std::vector<TDirItem>& items) const {
    if (FBuckets.empty())
        return -1;
    const uint32_t hash = SeededNameHash(name);
    for (int32_t i = FBuckets[hash & (FBuckets.size() - 1)]; i >= 0;
         i = FNext[static_cast<size_t>(i)]) {
        const auto p = static_cast<size_t>(i);
        // The stored hash is compared first to skip most name comparisons; the size check guards
        // against an items vector shorter than the index.
        if (FHash[p] == hash && p < items.size() && EqualIgnoringAsciiCase(items[p].Name, name))
            return i;
    }
    return -1;
}

// ------------------------------------------------------------------ TZADirArray

TZADirArray::TZADirArray(const TComponent* component) : FComponent(component) {}

TZADirArray::~TZADirArray() {
    Clear();
}

// Raises EZAException with the given native error code and the owning component.
void TZADirArray::Fail(int32_t nativeError) const {
    throw EZAException(nativeError, FComponent);
}

// FItems can be longer than FItemCount. Slots past FItemCount are kept empty, so growing within
// the allocation exposes only blank items.
void TZADirArray::SetCount(int32_t value) {
    if (value < 0)
        value = 0;
    if (value > FAllocItemCount) {
        // For example, with 100 slots allocated and a step of 32 (now doubled to 64), a count of
        // 120 allocates 164, while a count of 500 allocates exactly 500. The 64-bit sum keeps the
        // addition from overflowing.
        FAllocBy = std::min(FAllocBy * 2, FMaxAllocBy);
        const int64_t next = int64_t{FAllocItemCount} + FAllocBy;
        FAllocItemCount = next > value ? static_cast<int32_t>(next) : value;
        FItems.resize(static_cast<size_t>(FAllocItemCount));
    } else if (value == 0) {
        FItems.clear();
        FItems.shrink_to_fit();
        FAllocItemCount = 0;
    } else {
        // Slots dropped from the array hold nothing when they come back.
        for (int32_t i = value; i < FItemCount; ++i)
            FItems[static_cast<size_t>(i)] = TDirItem{};
    }
    // The index finds items by their names, so it cannot keep dropped items.
    FItemNamesList.Truncate(value);
    FItemCount = value;
}

// Returns a copy; an index outside 0 to Count()-1 raises NativeGetItemOutOfBounds.
TDirItem TZADirArray::Items(int32_t index) const {
    if (index < 0 || index >= FItemCount)
        Fail(NativeGetItemOutOfBounds);
    return FItems[static_cast<size_t>(index)];
}

void TZADirArray::SetItems(int32_t index, const TDirItem& value) {
    if (index < 0 || index >= FItemCount)
        Fail(NativeSetItemOutOfBounds);
    // The index may only extend its prefix by one. Setting a position beyond it would leave a gap,
    // so it raises NativeSetItemHashInvalid instead.
    if (index > FItemNamesList.Count())
        Fail(NativeSetItemHashInvalid);
    FItems[static_cast<size_t>(index)] = value;
    const std::u16string& name = FItems[static_cast<size_t>(index)].Name;
    if (index < FItemNamesList.Count())
        FItemNamesList.Update(index, name);
    else
        FItemNamesList.Add(name);
}

// Writing Name through this reference leaves the name index with the old hash; SetItemName keeps
// them in step.
TDirItem& TZADirArray::ItemsPtr(int32_t index) {
    if (index < 0 || index >= FItemCount)
        Fail(NativeItemPtrOutOfBounds);
    return FItems[static_cast<size_t>(index)];
}

const TDirItem& TZADirArray::ItemsPtr(int32_t index) const {
    if (index < 0 || index >= FItemCount)
        Fail(NativeItemPtrOutOfBounds);
    return FItems[static_cast<size_t>(index)];
}

void TZADirArray::Clear() {
    SetCount(0);
    FItemNamesList.Clear();
}

// Copying in rising order after Clear lets each SetItems extend the index, so every copied item
// can be found.
void TZADirArray::Assign(const TZADirArray& source) {
    if (&source == this)
        return;
    Clear();
    SetCount(source.Count());
    for (int32_t i = 0; i < source.Count(); ++i)
        SetItems(i, source.FItems[static_cast<size_t>(i)]);
}

// Appending to itself is ignored. Appending needs the index to cover every existing item;
// otherwise the first SetItems raises NativeSetItemHashInvalid.
void TZADirArray::Append(const TZADirArray& source) {
    if (&source == this)
        return;
    const int32_t first = FItemCount;
    SetCount(first + source.Count());
    for (int32_t i = 0; i < source.Count(); ++i)
        SetItems(first + i, source.FItems[static_cast<size_t>(i)]);
}

void TZADirArray::DeleteItem(int32_t index) {
    if (index < 0 || index >= FItemCount)
        Fail(NativeDeleteItemOutOfBounds);
    const int32_t indexed = FItemNamesList.Count();
    // Moving the later items down drops this item, its blocks and its stream.
    std::move(FItems.begin() + index + 1, FItems.begin() + FItemCount, FItems.begin() + index);
    FItems[static_cast<size_t>(FItemCount - 1)] = TDirItem{};
    --FItemCount;
    // Later positions moved: the index is rebuilt for the items it held.
    FItemNamesList.Clear();
    // With 10 items, 8 of them indexed, deleting item 3 keeps 7 indexed names (the former 0-2 and
    // 4-7). Deleting item 9 keeps all 8, since the limit is 9.
    const int32_t keep = std::min(index < indexed ? indexed - 1 : indexed, FItemCount);
    for (int32_t i = 0; i < keep; ++i)
        FItemNamesList.Add(FItems[static_cast<size_t>(i)].Name);
}

void TZADirArray::ClearTags() {
    for (int32_t i = 0; i < FItemCount; ++i)
        FItems[static_cast<size_t>(i)].Tagged = false;
}

// Only indexed items can be found. itemNo becomes -1 when no name matches ignoring ASCII case.
bool TZADirArray::FileExists(const std::u16string& fileName, int32_t& itemNo) {
    itemNo = FItemNamesList.IndexOf(fileName, FItems);
    return itemNo >= 0;
}

// Follows the same prefix rule as SetItems, but raises different native errors.
void TZADirArray::SetItemName(int32_t index, std::u16string name) {
    if (index < 0 || index >= FItemCount)
        Fail(NativeItemPtrOutOfBounds);
    const int32_t indexed = FItemNamesList.Count();
    if (index > indexed)
        Fail(NativeSetItemNameHashInvalid);
    auto& item = FItems[static_cast<size_t>(index)];
    item.Name = std::move(name);
    if (index < indexed)
        FItemNamesList.Update(index, item.Name);
    else
        FItemNamesList.Add(item.Name);
}

} // namespace za
