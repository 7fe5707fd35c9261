#pragma once

// The audio counterpart of a video source: an XML-capable extension instance with a parameter
// container of its own, which renders blocks for the audio device and follows the transport's
// per-sample positions. Sources are made from saved XML through a creation map of creation
// infos, one per kind, keyed by description.

#include "animation/behaviour/ZKPositions.h"
#include "animation/time/ZKTimeInfo.h"
#include "animation/time/ZKTimeUnit.h"
#include "gfx/effectlibrary/ZKExtensionInstance.h"
#include "tarnel/media/ZKAudioObject.h"
#include "video/sources/ZKSourceExtension.h"
#include "video/sources/ZKSourceInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zk {
class ParamContainer;
}

namespace qn {

class AudioSource : public zk::AudioObject, public zk::ExtensionInstance
{
public:
    class CreationInfo;

    // Named "AudioSource", with a container "Params".
    AudioSource();
    ~AudioSource() override;

    virtual void release() {}
    virtual void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) = 0;
    virtual void update(const zk::TimeInfo& info, const zk::Positions& positions);
    virtual void start(double phase, const zk::TimeUnit& at, const zk::TimeUnit& end);
    virtual void stop(const zk::TimeUnit& at);
    // Milliseconds.
    virtual double getDuration();

    void pathChanged() override;
    // The extension that the source info's unique id names; null for the empty info.
    zk::Extension* getExtension() override;
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

    void setSourceInfo(const zk::SourceInfo& info) { sourceInfo = info; }
    const zk::SourceInfo& getSourceInfo() const { return sourceInfo; }
    const std::shared_ptr<zk::ParamContainer>& getParams() const { return params; }

protected:
    std::shared_ptr<zk::ParamContainer> params;
    zk::SourceInfo sourceInfo;
};

// One kind of audio source. Its source info: class name "AudioSource", unique id
// "AUDIO_GENERATOR_SRC", category "Audio". An audio kind makes no video sources, so the video
// side of the factory answers null; the audio creators return a source the caller owns, or null.
class AudioSource::CreationInfo : public zk::SourceExtension
{
public:
    CreationInfo(int32_t kind, const std::string& description, const std::string& displayName);

    int32_t getKind() const { return kind; }

    virtual AudioSource* createAudioSource(const std::string& uniqueId) = 0;
    virtual AudioSource* createAudioSourceFromXML(const zk::XmlNode* node) = 0;
    virtual AudioSource* createAudioSource(std::weak_ptr<zk::XmlState> preset) = 0;
    zk::XmlNode* saveSourceToXML(zk::XmlPool& pool, zk::XmlCapable* source) override = 0;

    zk::VideoSource* createSource(const std::string&) final { return nullptr; }
    zk::VideoSource* createSourceFromXML(const zk::XmlNode*) final { return nullptr; }
    zk::VideoSource* createSource(std::weak_ptr<zk::XmlState>) final { return nullptr; }

private:
    const int32_t kind;
};

using AudioSourceCreationMap = std::map<std::string, std::shared_ptr<AudioSource::CreationInfo>>;

// Empties the map and adds the file source's info.
void fillAudioSourceCreationMap(AudioSourceCreationMap& map);
// Takes the info over; an existing key keeps its entry.
void addAudioSourceCreationInfo(AudioSourceCreationMap& map, AudioSource::CreationInfo* info);
AudioSourceCreationMap getAudioSourceCreationInfosOfKind(const AudioSourceCreationMap& map, int32_t kind);
// The source the info of the node's element name makes from it, deleted through the deferred
// deletion service; empty when no info has that name or it makes nothing.
std::shared_ptr<AudioSource> createAudioSourceFromXml(const AudioSourceCreationMap& map, const zk::XmlNode* node);

} // namespace qn
