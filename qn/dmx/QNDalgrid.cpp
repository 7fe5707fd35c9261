#include "qn/dmx/QNDalgrid.h"

#include "qn/dmx/QNFixtureInstance.h"

#include <algorithm>

namespace qn {

DalgridListener::~DalgridListener()
{
    stopListeningToAll();
}

void DalgridListener::listenTo(Dalgrid* dalgrid, bool stopOthers)
{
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

Dalgrid::Dalgrid(uint32_t number)
    : lockName("Dalgrid " + std::to_string(number)), lock(false, lockName.c_str()), id(number)
{
    clearChannels();
}

Dalgrid::~Dalgrid()
{
    clearFixtureInstances();
}

FixtureInstance* Dalgrid::addFixtureInstance()
{
    zk::ScopedLock hold(lock);
    auto made = std::make_unique<FixtureInstance>(*this);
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
    return index < numChannels ? channels[index].load(std::memory_order_relaxed) : 0;
}

void Dalgrid::setChannel(size_t index, uint8_t value)
{
    if (index < numChannels)
        channels[index].store(value, std::memory_order_relaxed);
}

Dalgrid::Channels Dalgrid::readChannels() const
{
    Channels out;
    for (size_t i = 0; i < numChannels; ++i)
        out[i] = channels[i].load(std::memory_order_relaxed);
    return out;
}

void Dalgrid::writeChannels(size_t start, const uint8_t* bytes, size_t count)
{
    if (!bytes || start >= numChannels)
        return;
    count = std::min(count, numChannels - start);
    for (size_t i = 0; i < count; ++i)
        channels[start + i].store(bytes[i], std::memory_order_relaxed);
}

void Dalgrid::clearChannels()
{
    for (auto& channel : channels)
        channel.store(0, std::memory_order_relaxed);
}

} // namespace qn
