#include "qn/control/QNNotedChanges.h"

namespace qn {

namespace {

// A word: the address in 8-byte steps (44 bits, enough for every user-space address of a 47-bit
// space), the state change (5 bits), the tag (15 bits, never 0, so an empty word holds nothing).
constexpr int kTagBits = 15;
constexpr int kChangeBits = 5;
constexpr uint64_t kTagMask = (uint64_t{ 1 } << kTagBits) - 1;
constexpr uintptr_t kAddressLimit = uintptr_t{ 1 } << 47;

} // namespace

NotedChanges::NotedChanges() : buckets(std::make_unique<Bucket[]>(kBuckets))
{
    static_assert(kTags == kTagMask && kWordsPerBucket == 8);
    for (size_t b = 0; b < kBuckets; ++b)
        for (auto& w : buckets[b].words)
            w.store(0, std::memory_order_relaxed);
}

uint64_t NotedChanges::keyOf(const Change& c)
{
    const auto address = reinterpret_cast<uintptr_t>(c.first);
    if (!address || (address & 7) || address >= kAddressLimit || c.second < 0 || c.second >= (1 << kChangeBits))
        return 0;
    return (static_cast<uint64_t>(address >> 3) << (kTagBits + kChangeBits)) |
           (static_cast<uint64_t>(c.second) << kTagBits);
}

size_t NotedChanges::bucketOfKey(uint64_t key)
{
    return key ? static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) % kBuckets : 0;
}

bool NotedChanges::holds(const Change& c) const
{
    const uint64_t key = keyOf(c);
    if (!key)
        return false;
    // Acquire: a tag that came round after its words were cleared is read with the clearing.
    const uint64_t word = key | tag.load(std::memory_order_acquire);
    for (const auto& w : buckets[bucketOfKey(key)].words)
        if (w.load(std::memory_order_relaxed) == word)
            return true;
    return false;
}

void NotedChanges::add(const Change& c)
{
    const uint64_t key = keyOf(c);
    if (!key)
        return;
    const uint64_t current = tag.load(std::memory_order_relaxed);
    auto& words = buckets[bucketOfKey(key)].words;
    // Its own word of an earlier pass, else one that holds nothing this pass, else the one its
    // key picks: the change it held takes the lock on its next note.
    std::atomic<uint64_t>* free = nullptr;
    for (auto& w : words)
    {
        const uint64_t v = w.load(std::memory_order_relaxed);
        if ((v & ~kTagMask) == key)
        {
            free = &w;
            break;
        }
        if (!free && (v & kTagMask) != current)
            free = &w;
    }
    if (!free)
        free = &words[(key * 0xC2B2AE3D27D4EB4Full) >> 61];
    free->store(key | current, std::memory_order_relaxed);
}

void NotedChanges::nextPass()
{
    uint64_t next = tag.load(std::memory_order_relaxed) + 1;
    if (next > kTags)
    {
        for (size_t b = 0; b < kBuckets; ++b)
            for (auto& w : buckets[b].words)
                w.store(0, std::memory_order_relaxed);
        next = 1;
    }
    tag.store(next, std::memory_order_release);
}

} // namespace qn
