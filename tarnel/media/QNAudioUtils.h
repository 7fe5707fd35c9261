#pragma once

// Small audio functions of the media library: the process-wide current audio context and
// registry, reader shortcuts through the context's format manager, a waveform preview for
// thumbnails, the level and pan formulas of the audio controls, and the XML list of audio
// effects.

#include "core/xml/ZKXmlUtils.h"
#include "tarnel/media/QNAudioSource.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {
class AudioObject;
class AudioObjectInitializer;
} // namespace zk

namespace qn {

class AudioFormatManager;

// What code without access to the audio player takes from it: its registry, its creation map and
// its format manager. Nothing in the application sets one; tests do.
class AudioContext
{
public:
    virtual ~AudioContext() = default;
    virtual zk::AudioObjectInitializer& getAudioObjectInitializer() = 0;
    virtual AudioSourceCreationMap* getAudioSourceCreationMap() = 0;
    virtual AudioFormatManager* getAudioFormatManager() = 0;
};

// The two process-wide pointers, null at start. They are set once at start-up and read later, so
// they take no lock beyond their atomic stores.
// The registry becomes the context's own.
void setCurrentAudioContext(AudioContext* context);
// Returns the context and clears it; the registry too when it is the context's own.
AudioContext* takeCurrentAudioContext();
AudioContext* getCurrentAudioContext();
bool hasCurrentAudioContext();

void setCurrentAudioObjectInitializer(zk::AudioObjectInitializer* registry);
void clearCurrentAudioObjectInitializer();
zk::AudioObjectInitializer* getCurrentAudioObjectInitializer();
bool hasCurrentAudioObjectInitializer();

// Adds the object to the current registry; nothing without one.
void registerAudioObject(zk::AudioObject* object);

// Shortcuts through the current context; empty or null without one.
std::shared_ptr<AudioSource> createAudioSourceFromXmlInCurrentContext(const zk::XmlNode* node);
// The caller owns the reader.
juce::AudioFormatReader* createReaderForFile(const juce::File& file);
// A reader source that owns its reader; null when there is no reader.
juce::AudioFormatReaderSource* createReaderSourceForFile(const juce::File& file);

// The first second of the file (at most its length), at most 160 thumbnail samples, drawn as a
// waveform into the image; false when nothing could be drawn. The third argument has no effect.
bool drawAudioThumbnail(juce::AudioFormatReader& reader, juce::Image& image, bool unused, float gain);
// One period of a sine across the image, a vertical line a column from the middle.
void drawSineWave(juce::Image& image, float amplitude);

// 0 at or below the floor.
float decibelsToGain(float decibels, float floorDecibels);
float gainToDecibels(float gain);
// Pan in [-1, 1]: full level on the side it leans to, a cosine law on the other.
float panToLeftGain(float pan);
float panToRightGain(float pan);
// The position (clamped to [0, 1]) spans minimum to maximum dB; 0 at 0 when muteAtZero.
double sliderToGain(bool muteAtZero, double position, double minimumDecibels, double maximumDecibels);

struct AudioEffectDescription
{
    std::string name;
    std::string descriptiveName;
    std::string fileOrIdentifier;
    int32_t uniqueId = 0;
};

// "audioEffects" (name "root") with one "audioEffect" per description in order; every "Kestrova "
// (any case) is taken out of the names.
zk::XmlNode* writeAudioEffectsXml(zk::XmlPool& pool, const std::vector<AudioEffectDescription>& effects);

} // namespace qn
