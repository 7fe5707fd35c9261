/*
 * Keeps one universe's channel bytes, its fixture instances and its name, and lets listeners
 * register for renames. The instance list, the name and the bytes are guarded separately, by the
 * recursive lock, a plain mutex and atomic words. A listener records each Dalgrid that accepted it
 * and walks that record to unregister, so the record and the registrations must change together.
 * Single bytes and ranges are both stored through writeChannels, which merges partly covered words
 * and stores fully covered ones outright.
 */
#include "qn/dmx/QNDalgrid.h"

#include "qn/dmx/QNFixtureInstance.h"

#include <algorithm>
#include <cstring>

namespace qn {

DalgridListener::~DalgridListener()
{
    // Unregistering dereferences each recorded Dalgrid, so a Dalgrid has to be dropped with
    // stopListening before it is destroyed.
    stopListeningToAll();
}

void DalgridListener::listenTo(Dalgrid* dalgrid, bool stopOthers)
{
    // Runs before the null check: a null Dalgrid with stopOthers set simply drops all
    // registrations.
    if (stopOthers)
        stopListeningToAll();
    if (!dalgrid)
        return;
    // The broadcaster refuses a second registration; the list records each Dalgrid once too.
    if (dalgrid->broadcaster.addListener(*this, asynchronous != 0))
        dalgrids.push_back(dalgrid);
}

bool DalgridListener::stopListening(Dalgrid* dalgrid)
{
    // The pointer is only compared until it is found, so null or an unknown Dalgrid gives false
    // without being dereferenced.
    const auto it = std::find(dalgrids.begin(), dalgrids.end(), dalgrid);
    if (it == dalgrids.end())
        return false;
    dalgrid->broadcaster.removeListener(*this);
    dalgrids.erase(it);
    return true;
}

void DalgridListener::stopListeningToAll()
{
    for (Dalgrid* dalgrid : dalgrids)
        dalgrid->broadcaster.removeListener(*this);
    dalgrids.clear();
}

// lockName is declared before lock, so its text exists when the lock is given the pointer and
// outlives it.
Dalgrid::Dalgrid(uint32_t number)
    : lockName("Dalgrid " + std::to_string(number)), lock(false, lockName.c_str()), id(number)
{
    clearChannels();
}

Dalgrid::~Dalgrid()
{
    // Left to member destruction, the instances would go after the words and the name, which are
    // declared later.
    clearFixtureInstances();
}

FixtureInstance* Dalgrid::addFixtureInstance()
{
    zk::ScopedLock hold(lock);
    auto made = std::make_unique<FixtureInstance>(*this);
    // With instances at 0 (10 channels) and 20 (5 channels) the new one starts at 25; the gap at
    // 10 is not filled. An empty list gives 0.
    uint16_t start = 0;
    for (const auto& instance : instances)
        start = std::max(start, static_cast<uint16_t>(instance->getStartChannel() + instance->getNumChannels()));
    made->setStartChannel(start);
    instances.push_back(std::move(made));
    return instances.back().get();
}

bool Dalgrid::removeFixtureInstance(FixtureInstance* instance)
{
    std::unique_ptr<FixtureInstance> removed;
    zk::ScopedLock hold(lock);
    const auto it = std::find_if(instances.begin(), instances.end(),
                                 [&](const auto& held) { return held.get() == instance; });
    if (it == instances.end())
        return false;
    removed = std::move(*it);
    instances.erase(it);
    removed.reset();
    return true;
}

void Dalgrid::clearFixtureInstances()
{
    zk::ScopedLock hold(lock);
    while (!instances.empty())
    {
        // Out of the list first, so that its listeners see the Dalgrid without it.
        std::unique_ptr<FixtureInstance> last = std::move(instances.back());
        instances.pop_back();
        last.reset();
    }
}

size_t Dalgrid::getNumFixtureInstances() const
{
    zk::ScopedLock hold(lock);
    return instances.size();
}

void Dalgrid::forEachFixtureInstance(const std::function<void(FixtureInstance&)>& function) const
{
    zk::ScopedLock hold(lock);
    // By index: a callback may add instances on this thread.
    for (size_t i = 0; i < instances.size(); ++i)
        function(*instances[i]);
}

void Dalgrid::setName(const std::string& newName)
{
    std::string oldName;
    {
        // Released before the broadcast: this mutex is not recursive, and a listener called there
        // may ask for getName().
        std::lock_guard hold(nameLock);
        if (newName == name)
            return;
        oldName = std::move(name);
        name = newName;
    }
    // The asynchronous listeners receive copies of both names.
    broadcaster.broadcast(zk::CallType::standard, &DalgridListener::nameChanged, *this, oldName, newName);
}

std::string Dalgrid::getName() const
{
    std::lock_guard hold(nameLock);
    return name;
}

uint8_t Dalgrid::getChannel(size_t index) const
{
    if (index >= numChannels)
        return 0;
    // Index 13 is byte 5 of word 1. Copying through memory keeps the byte order that writeChannels
    // stored, whatever the machine's endianness.
    const uint64_t word = words[index / bytesPerWord].load(std::memory_order_relaxed);
    uint8_t bytes[bytesPerWord];
    std::memcpy(bytes, &word, bytesPerWord);
    return bytes[index % bytesPerWord];
}

void Dalgrid::setChannel(size_t index, uint8_t value)
{
    if (index < numChannels)
        writeChannels(index, &value, 1);
}

Dalgrid::Channels Dalgrid::readChannels() const
{
    Channels out;
    for (size_t w = 0; w < numWords; ++w)
    {
        const uint64_t word = words[w].load(std::memory_order_relaxed);
        std::memcpy(out.data() + w * bytesPerWord, &word, bytesPerWord);
    }
    return out;
}

void Dalgrid::writeChannels(size_t start, const uint8_t* bytes, size_t count)
{
    if (!bytes || start >= numChannels)
        return;
    // Start 510 with 5 bytes keeps 2. Subtracting cannot wrap after the check above, whereas start
    // + count could.
    count = std::min(count, numChannels - start);
    size_t w = start / bytesPerWord;
    // Start 5 with 20 bytes: 3 complete word 0, 16 fill words 1 and 2, and the last one is merged
    // into word 3.
    const size_t head = start % bytesPerWord;
    if (head != 0 && count > 0)
    {
        const size_t n = std::min(count, bytesPerWord - head);
        mergeIntoWord(w++, head, bytes, n);
        bytes += n;
        count -= n;
    }
    for (; count >= bytesPerWord; ++w, bytes += bytesPerWord, count -= bytesPerWord)
    {
        uint64_t whole;
        std::memcpy(&whole, bytes, bytesPerWord);
        words[w].store(whole, std::memory_order_relaxed);
    }
    if (count > 0)
        mergeIntoWord(w, 0, bytes, count);
}

void Dalgrid::mergeIntoWord(size_t w, size_t from, const uint8_t* bytes, size_t n)
{
    // The word's other bytes may be another instance's, written meanwhile: compare and swap.
    std::atomic<uint64_t>& target = words[w];
    uint64_t seen = target.load(std::memory_order_relaxed);
    uint64_t made;
    do
    {
        uint8_t merged[bytesPerWord];
        std::memcpy(merged, &seen, bytesPerWord);
        std::memcpy(merged + from, bytes, n);
        // A failed exchange reloads seen, so the next turn merges into the current bytes.
        std::memcpy(&made, merged, bytesPerWord);
    } while (!target.compare_exchange_weak(seen, made, std::memory_order_relaxed));
}

void Dalgrid::clearChannels()
{
    for (auto& word : words)
        word.store(0, std::memory_order_relaxed);
}

} // namespace qn
