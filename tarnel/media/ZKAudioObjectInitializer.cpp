/*
 * Keeps a list of audio objects in step with the device. A block size of 0 stands for a stopped
 * device: objects added then are just listed, and the next prepareToPlay reaches them by walking
 * the list.
 */
#include "tarnel/media/ZKAudioObjectInitializer.h"

#include "core/tasks/ZKDeferredDeletion.h"
#include "tarnel/media/ZKAudioObject.h"

#include <cstdio>
#include <typeinfo>

namespace zk {

AudioObjectInitializer::AudioObjectInitializer() = default;

AudioObjectInitializer::~AudioObjectInitializer()
{
    if (!shutDown)
        shutdown();
}

void AudioObjectInitializer::addObject(AudioObject* object)
{
    if (!object || object->isLinked())
        return;
    object->setInitializer(this);
    ScopedLockT<CriticalSection> guard(lock);
    // Preparing and linking share one lock scope, so a device start either came before and shows
    // in blockSize, or comes after and finds the object in the list.
    if (blockSize != 0)
        object->prepareToPlay(static_cast<int32_t>(blockSize), sampleRate);
    objects.pushBack(object);
}

void AudioObjectInitializer::removeObject(AudioObject* object)
{
    if (!object)
        return;
    {
        ScopedLockT<CriticalSection> guard(lock);
        // Tested under the lock, so of two removals of one object just the first goes on to
        // release it. The object keeps its registry pointer after removal, which makes a later
        // call from prepareForDeletion end here.
        if (!object->isLinked())
            return;
        objects.remove(object);
    }
    object->releaseResources();
}

void AudioObjectInitializer::prepareToPlay(uint32_t samplesPerBlock, double rate)
{
    ScopedLockT<CriticalSection> guard(lock);
    blockSize = samplesPerBlock;
    sampleRate = rate;
    for (DoubleLinkedList::Node* node = objects.first(); node && node != objects.end(); node = node->getNext())
        static_cast<AudioObject*>(node)->prepareToPlay(static_cast<int32_t>(blockSize), sampleRate);
}

void AudioObjectInitializer::releaseResources()
{
    ScopedLockT<CriticalSection> guard(lock);
    blockSize = 0;
    sampleRate = 0.0;
    for (DoubleLinkedList::Node* node = objects.first(); node && node != objects.end(); node = node->getNext())
        static_cast<AudioObject*>(node)->releaseResources();
}

void AudioObjectInitializer::shutdown()
{
    if (shutDown)
        return;
    // Comes before the walk, so that objects merely waiting for deletion have left the list and
    // are not reported as remaining.
    AudioObjectManager::getInstance().shutdown();
    for (DoubleLinkedList::Node* node = objects.first(); node && node != objects.end(); node = node->getNext())
    {
        if (!node->isLinked())
            continue;
        node->notifyRemaining();
        const AudioObject& object = *static_cast<AudioObject*>(node);
        // typeid on a reference to a polymorphic object gives its dynamic type, so the derived
        // kind is printed.
        std::printf("Audio object of type %s remains\n", typeid(object).name());
    }
    std::fflush(stdout);
    shutDown = true;
}

uint32_t AudioObjectInitializer::getBlockSize() const
{
    ScopedLockT<CriticalSection> guard(lock);
    return blockSize;
}

double AudioObjectInitializer::getSampleRate() const
{
    ScopedLockT<CriticalSection> guard(lock);
    return sampleRate;
}

uint64_t AudioObjectInitializer::getNumObjects() const
{
    ScopedLockT<CriticalSection> guard(lock);
    return objects.size();
}

} // namespace zk
