#include "media/QNAudioUtils.h"

#include "media/ZKAudioObjectInitializer.h"

#include <atomic>

namespace qn {

namespace {
std::atomic<zk::AudioObjectInitializer*> currentRegistry{ nullptr };
} // namespace

void setCurrentAudioObjectInitializer(zk::AudioObjectInitializer* registry)
{
    currentRegistry.store(registry, std::memory_order_release);
}

void clearCurrentAudioObjectInitializer()
{
    currentRegistry.store(nullptr, std::memory_order_release);
}

zk::AudioObjectInitializer* getCurrentAudioObjectInitializer()
{
    return currentRegistry.load(std::memory_order_acquire);
}

bool hasCurrentAudioObjectInitializer()
{
    return getCurrentAudioObjectInitializer() != nullptr;
}

void registerAudioObject(zk::AudioObject* object)
{
    if (zk::AudioObjectInitializer* registry = getCurrentAudioObjectInitializer())
        registry->addObject(object);
}

} // namespace qn
