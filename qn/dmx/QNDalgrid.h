#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "core/threads/ZKCriticalSection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class Dalgrid;
class FixtureInstance;

// Hears the names of the Dalgrids it listens to. Registration and the list are the owner's, on
// one thread at a time.
class DalgridListener
{
public:
    // Non-zero: registers on the Dalgrids' asynchronous lists, called later on the message thread.
    explicit DalgridListener(int asynchronous = 0) : asynchronous(asynchronous) {}
    virtual ~DalgridListener();

    virtual void nameChanged(const Dalgrid& dalgrid, const std::string& oldName, const std::string& newName) = 0;

    // With stopOthers, first stops listening to every other Dalgrid; null adds nothing.
    void listenTo(Dalgrid* dalgrid, bool stopOthers);
    bool stopListening(Dalgrid* dalgrid);
    void stopListeningToAll();

private:
    int asynchronous;
    std::vector<Dalgrid*> dalgrids;
};

// One DMX universe's worth of fixtures: a numbered, named group that owns its fixture instances
// and the 512 channel bytes they write into.
//
// The recursive lock guards the instance list and is held while forEachFixtureInstance calls
// out. The channel bytes take no lock: each instance writes its own range under its own lock,
// and a reader on another thread may see some instances' writes of a frame and not yet others'.
// The bytes live in 64-bit words stored and loaded whole, relaxed, so that a universe is read or
// a range written in a few dozen stores; a word shared with a neighbouring range is changed by
// compare and swap, which keeps the neighbour's bytes. The name has a lock of its own, so a rename
// on one thread and a reader on another never share the string.
class Dalgrid
{
public:
    static constexpr size_t numChannels = 512;
    using Channels = std::array<uint8_t, numChannels>;

    explicit Dalgrid(uint32_t id);
    // Destroys the instances, the last one first.
    ~Dalgrid();

    Dalgrid(const Dalgrid&) = delete;
    Dalgrid& operator=(const Dalgrid&) = delete;

    // The new instance starts right after the one that reaches furthest.
    FixtureInstance* addFixtureInstance();
    // False for an instance that is not this Dalgrid's.
    bool removeFixtureInstance(FixtureInstance* instance);
    void clearFixtureInstances();
    size_t getNumFixtureInstances() const;
    void forEachFixtureInstance(const std::function<void(FixtureInstance&)>& function) const;

    // The same name tells nobody; another one tells each listener once with both names.
    void setName(const std::string& newName);
    std::string getName() const;
    uint32_t getId() const { return id; }

    uint8_t getChannel(size_t index) const;
    void setChannel(size_t index, uint8_t value);
    // A copy of all 512 bytes; see above for what a reader may see.
    Channels readChannels() const;
    // Stores the bytes from start on; whatever lies past channel 512 is left out.
    void writeChannels(size_t start, const uint8_t* bytes, size_t count);
    void clearChannels();

private:
    friend class DalgridListener;

    const std::string lockName;
    mutable zk::CriticalSection lock;
    zk::Broadcaster<DalgridListener, 64, 64> broadcaster;
    const uint32_t id;
    std::vector<std::unique_ptr<FixtureInstance>> instances;
    mutable std::mutex nameLock;
    std::string name{ "Dalgrid" };
    static constexpr size_t bytesPerWord = sizeof(uint64_t);
    static constexpr size_t numWords = numChannels / bytesPerWord;
    // Bytes [from, from + n) of word w become the given ones; the others stay.
    void mergeIntoWord(size_t w, size_t from, const uint8_t* bytes, size_t n);
    std::array<std::atomic<uint64_t>, numWords> words{};
};

} // namespace qn
