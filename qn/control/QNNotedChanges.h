#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace zk {
class ParamBase;
}

namespace qn {

// Which changes an output manager has noted since its pass last took them, readable without a
// lock, so that a change noted already costs its thread a few reads and writes nothing another
// thread reads. A change is a parameter address and a state change, packed with the pass's tag
// into one word; words sit in buckets of one cache line. A change that cannot be packed, or that
// lost its word to others of its bucket, is simply not held: its note takes the lock and may be
// listed twice, which the pass folds.
//
// holds() may run on any thread at any time. add() runs beside each listing of a change, under
// the lock of the manager's list that takes the change's bucket, so a bucket has one writer at a
// time; nextPass() runs on the pass once it has taken every list, and under all their locks when
// it clears the words. Whatever is held is then in a list not yet taken, or in one the pass took
// and reads after its fence.
class NotedChanges
{
public:
    using Change = std::pair<const zk::ParamBase*, int32_t>;
    static constexpr size_t kBuckets = 1024;
    static constexpr size_t kWordsPerBucket = 8;
    // Passes before a tag comes round again; the words are cleared then, so a word from that
    // long ago never reads as this pass's.
    static constexpr uint32_t kTags = (1u << 15) - 1;

    NotedChanges();

    // A changing thread runs this between storing its change and asking holds(); the pass runs
    // it after nextPass(), before it reads the values of what it took. Either the changing
    // thread then sees the new tag and notes its change anew, or the pass reads the new value.
    static void fence()
    {
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan" // the checker cannot follow it; no plain data relies on it
#endif
        std::atomic_thread_fence(std::memory_order_seq_cst);
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic pop
#endif
    }

    bool holds(const Change& c) const;
    void add(const Change& c);
    void nextPass();
    // Whether the next pass clears the words: nothing may add meanwhile.
    bool nextPassClears() const { return tag.load(std::memory_order_relaxed) == kTags; }
    // The bucket whose words hold the change; 0 for one that does not fit in a word.
    static size_t bucketOf(const Change& c) { return bucketOfKey(keyOf(c)); }

private:
    // 0 for a change that does not fit in a word.
    static uint64_t keyOf(const Change& c);
    static size_t bucketOfKey(uint64_t key);

    struct alignas(64) Bucket
    {
        std::atomic<uint64_t> words[kWordsPerBucket];
    };
    std::unique_ptr<Bucket[]> buckets;
    // Written once a pass; a line of its own so that the lock's and the buckets' writes leave it
    // in every reader's cache.
    alignas(64) std::atomic<uint64_t> tag{ 1 };
};

} // namespace qn
