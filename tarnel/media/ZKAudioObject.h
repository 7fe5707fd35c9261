#pragma once

#include "core/tasks/ZKDeferredDeletion.h"
#include "tarnel/media/ZKDoubleLinkedList.h"

#include <cstdint>

namespace zk {

class AudioObjectInitializer;

// Base of every audio source and of the transport clock: prepared for the device's block size
// and sample rate by the registry it is added to, released when the device stops, and deleted
// on the message thread through deleteAudioObject, never on the audio thread. The link is the
// registry's; only the registry touches it, under its lock.
class AudioObject : public AudioObjectBase, public DoubleLinkedList::Node
{
public:
    AudioObject() = default;
    ~AudioObject() override = default;

    // Leaves the registry (which releases the object) just before the deferred deletion.
    void prepareForDeletion() override;
    // Both log an ERROR: a kind that plays audio overrides them.
    void prepareToPlay(int32_t samplesPerBlockExpected, double sampleRate) override;
    virtual void releaseResources();

    void setInitializer(AudioObjectInitializer* registry) { initializer = registry; }
    AudioObjectInitializer* getInitializer() const { return initializer; }

private:
    AudioObjectInitializer* initializer = nullptr;
};

// The deleter of every shared pointer to an audio object: queues it for deletion on the message
// thread (at once after the deletion service has shut down).
void deleteAudioObject(AudioObjectBase* object);

} // namespace zk
