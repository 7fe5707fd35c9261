/*
 * Holds the process-wide current audio context and audio object registry, and offers helpers that
 * work through them or stand alone. The two pointers are atomics that own nothing: setters store
 * with release and getters load with acquire, so whoever reads a pointer also sees what was
 * written before it was set. Creating sources and readers goes through the current context and
 * yields null or empty without one. The rest draws thumbnails and sine waves, converts levels and
 * pan to gains, and writes effect lists as XML.
 */
#include "tarnel/media/QNAudioUtils.h"

#include "qn/app/QNWellFormedText.h"
#include "qn/media/QNPixelsUtils.h"
#include "tarnel/media/ZKAudioObjectInitializer.h"
#include "tarnel/media/formats/QNAudioFormatManager.h"
#include "tarnel/media/waveform/QNAudioWaveformImager.h"
#include "params/xml/ZKXmlTools.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qn {

namespace {
std::atomic<AudioContext*> currentContext{ nullptr };
std::atomic<zk::AudioObjectInitializer*> currentRegistry{ nullptr };

// π / 2 as the controls have always taken it, in single precision.
constexpr float halfPi = 1.5707960128784180f;
} // namespace

// Setting a context also makes its registry the current one, replacing any set on its own before;
// null clears both.
void setCurrentAudioContext(AudioContext* context)
{
    currentContext.store(context, std::memory_order_release);
    currentRegistry.store(context ? &context->getAudioObjectInitializer() : nullptr, std::memory_order_release);
}

AudioContext* takeCurrentAudioContext()
{
    // The exchange hands the context to a single caller; a second one gets null.
    AudioContext* context = currentContext.exchange(nullptr, std::memory_order_acq_rel);
    if (context)
    {
        zk::AudioObjectInitializer* own = &context->getAudioObjectInitializer();
        // The registry is cleared only while it is still this context's own. One set separately
        // through setCurrentAudioObjectInitializer stays current.
        currentRegistry.compare_exchange_strong(own, nullptr, std::memory_order_acq_rel);
    }
    return context;
}

AudioContext* getCurrentAudioContext()
{
    return currentContext.load(std::memory_order_acquire);
}

bool hasCurrentAudioContext()
{
    return getCurrentAudioContext() != nullptr;
}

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
    // The pointer is loaded once, so the registry tested is the one used. With none set, the
    // object is simply not registered.
    if (zk::AudioObjectInitializer* registry = getCurrentAudioObjectInitializer())
        registry->addObject(object);
}

std::shared_ptr<AudioSource> createAudioSourceFromXmlInCurrentContext(const zk::XmlNode* node)
{
    AudioContext* context = getCurrentAudioContext();
    AudioSourceCreationMap* map = context ? context->getAudioSourceCreationMap() : nullptr;
    return map ? createAudioSourceFromXml(*map, node) : std::shared_ptr<AudioSource>();
}

juce::AudioFormatReader* createReaderForFile(const juce::File& file)
{
    AudioContext* context = getCurrentAudioContext();
    AudioFormatManager* formats = context ? context->getAudioFormatManager() : nullptr;
    return formats ? formats->createReaderFor(file) : nullptr;
}

juce::AudioFormatReaderSource* createReaderSourceForFile(const juce::File& file)
{
    juce::AudioFormatReader* reader = createReaderForFile(file);
    // The true makes the returned source own the reader, so the caller has just the source to
    // delete.
    return reader ? new juce::AudioFormatReaderSource(reader, true) : nullptr;
}

bool drawAudioThumbnail(juce::AudioFormatReader& reader, juce::Image& image, bool, float gain)
{
    // The thumbnail covers at most the first second: a longer file is cut to sampleRate samples, a
    // shorter one is taken whole.
    const long long count = std::min((long long)reader.sampleRate, (long long)reader.lengthInSamples);
    if (count < 0 || reader.numChannels <= 0 || !image.isValid())
        return false;
    // For 44100 samples this gives 275 per thumbnail sample. Below 160 samples the division yields
    // 0, which is raised to 1.
    const int samplesPerThumbnailSample = std::max(1, int(count / 160));
    AudioWaveformBuilder builder(reader, samplesPerThumbnailSample);

    // The false leaves the reader with the caller, who passed it by reference.
    juce::AudioFormatReaderSource source(&reader, false);
    source.prepareToPlay(int(count), reader.sampleRate);
    juce::AudioBuffer<float> buffer(int(reader.numChannels), int(count));
    buffer.clear();
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    builder.addBlock(buffer, int(count));
    std::shared_ptr<zk::Pixels> pixels =
        builder.getImager()->createImage(image.getWidth(), image.getHeight(), 0, count, gain);
    source.releaseResources();
    // The imager's pixels are red first.
    return pixels && PixelsUtils::pixelsToImage(*pixels, image, true);
}

void drawSineWave(juce::Image& image, float amplitude)
{
    if (!image.isValid())
        return;
    juce::Graphics g(image);
    // The waveform colour of the palette's light tones.
    g.setColour(juce::Colour(0xffd8d8d8));
    const float width = float(image.getWidth());
    const float middle = float(image.getHeight()) / 2.0f;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        // One full period spans the width. Image y grows downward, so a positive amplitude draws
        // the first half below the middle: at width 200, height 100 and amplitude 1, x = 50 gives
        // y = 100.
        const float y = middle + std::sin(juce::MathConstants<float>::twoPi * float(x) / width) * middle * amplitude;
        // A line from the middle to the curve in every column makes a filled shape, not an
        // outline.
        g.drawLine(float(x), middle, float(x), y);
    }
}

float decibelsToGain(float decibels, float floorDecibels)
{
    // At or below the floor the result is exactly 0, which the power alone would never reach for a
    // finite level. With a floor of -100, -20 dB gives 0.1.
    return decibels <= floorDecibels ? 0.0f : std::pow(10.0f, decibels / 20.0f);
}

float gainToDecibels(float gain)
{
    // A gain of 1 gives 0 dB and a gain of 0 gives minus infinity; there is no floor here as in
    // decibelsToGain.
    return 20.0f * std::log10(gain);
}

float panToLeftGain(float pan)
{
    // Only the side panned away from is lowered, so at the centre both sides play at full gain. A
    // pan of 0.5 gives about 0.707 on the left and 1 on the right.
    return pan < 0.0f ? 1.0f : std::cos(pan * halfPi);
}

float panToRightGain(float pan)
{
    return pan < 0.0f ? std::cos(pan * halfPi) : 1.0f;
}

double sliderToGain(bool muteAtZero, double position, double minimumDecibels, double maximumDecibels)
{
    // Without muteAtZero, position 0 still sounds at the minimum level.
    if (muteAtZero && position <= 0.0)
        return 0.0;
    const double p = std::clamp(position, 0.0, 1.0);
    // The slider is linear in decibels, not in gain: from -60 to 0 dB, position 0.5 means -30 dB,
    // a gain of about 0.032.
    return std::pow(10.0, ((maximumDecibels - minimumDecibels) * p + minimumDecibels) / 20.0);
}

zk::XmlNode* writeAudioEffectsXml(zk::XmlPool& pool, const std::vector<AudioEffectDescription>& effects)
{
    zk::XmlNode* root = zk::createNode(pool, "audioEffects");
    root->append_attribute(zk::createAttribute(pool, "name", std::string("root")));
    for (const AudioEffectDescription& effect : effects)
    {
        // The match ignores letter case and removes every occurrence, not just a leading one. Only
        // the name attribute is shortened; the identifying attributes below keep their full text.
        const juce::String name = qn::textFromUtf8(effect.name).replace("Kestrova ", "", true);
        zk::XmlNode* node = zk::createNode(pool, "audioEffect");
        node->append_attribute(zk::createAttribute(pool, "name", name.toStdString()));
        node->append_attribute(zk::createAttribute(pool, "uniqueId", effect.uniqueId));
        node->append_attribute(zk::createAttribute(pool, "description", effect.descriptiveName));
        node->append_attribute(zk::createAttribute(pool, "identifier", effect.fileOrIdentifier));
        // Nodes are appended in list order, so the XML keeps the order of the effects. An empty
        // list still gives a root node.
        root->append_node(node);
    }
    return root;
}

} // namespace qn
