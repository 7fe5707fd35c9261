#pragma once

namespace zk {
class AudioObject;
class AudioObjectInitializer;
} // namespace zk

namespace qn {

// The process-wide current registry, through which code that creates audio objects registers
// them without knowing the audio player. Set once at start-up, read later.
void setCurrentAudioObjectInitializer(zk::AudioObjectInitializer* registry);
void clearCurrentAudioObjectInitializer();
zk::AudioObjectInitializer* getCurrentAudioObjectInitializer();
bool hasCurrentAudioObjectInitializer();

// Adds the object to the current registry; nothing without one.
void registerAudioObject(zk::AudioObject* object);

} // namespace qn
