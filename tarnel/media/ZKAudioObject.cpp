/*
 * Ties the end of an audio object to its registry: deleteAudioObject queues the object, and
 * prepareForDeletion takes it off the registry's list, which also releases its resources.
 */
#include "tarnel/media/ZKAudioObject.h"

#include "core/ZKLogger.h"
#include "tarnel/media/ZKAudioObjectInitializer.h"

namespace zk {

void AudioObject::prepareForDeletion()
{
    // Null for an object that was never added to a registry.
    if (initializer)
        initializer->removeObject(this);
}

void AudioObject::prepareToPlay(int32_t, double)
{
    Logger::Instance().Print(ERROR, "Calling unimplemented prepepareToPlay on AudioSource");
}

void AudioObject::releaseResources()
{
    Logger::Instance().Print(ERROR, "Calling unimplemented releaseResources on AudioSource");
}

void deleteAudioObject(AudioObjectBase* object)
{
    AudioObjectManager::getInstance().addForDeletion(object);
}

} // namespace zk
