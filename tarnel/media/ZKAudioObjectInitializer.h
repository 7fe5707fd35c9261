#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "tarnel/media/ZKDoubleLinkedList.h"

#include <cstdint>

namespace zk {

class AudioObject;

// The registry of live audio objects: it knows the running device's block size and sample rate,
// prepares each object added while a device runs, and prepares and releases them all when the
// device starts and stops. The audio player is one (it derives from it).
//
// The lock "AudioObjectInitializer" guards the list and the device values; objects are prepared
// and released under it, except the one being removed, which is released after the lock is let
// go (it is unlinked by then). The registry does not own its objects: those still held at
// shutdown are reported on standard output, not freed.
class AudioObjectInitializer
{
public:
    AudioObjectInitializer();
    // Shuts down unless that happened already.
    virtual ~AudioObjectInitializer();

    AudioObjectInitializer(const AudioObjectInitializer&) = delete;
    AudioObjectInitializer& operator=(const AudioObjectInitializer&) = delete;

    // An object already in a registry is left where it is.
    void addObject(AudioObject* object);
    void removeObject(AudioObject* object);

    // The device is about to start, or has stopped.
    void prepareToPlay(uint32_t samplesPerBlock, double sampleRate);
    void releaseResources();

    // Deletes every object still waiting for deferred deletion, switches the deletion service to
    // deleting at once, and reports each object still registered. Runs once; the device has
    // stopped by then, so it walks the list without the lock.
    void shutdown();

    uint32_t getBlockSize() const;
    double getSampleRate() const;
    uint64_t getNumObjects() const;

private:
    DoubleLinkedList objects;
    mutable CriticalSection lock{ false, "AudioObjectInitializer" };
    uint32_t blockSize = 0;
    double sampleRate = 0.0;
    bool shutDown = false;
};

} // namespace zk
