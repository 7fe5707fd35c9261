/*
 * Supplies the defaults an audio source inherits and the functions that keep and use the creation
 * map. Update, start, stop and reading state do nothing here, so a subclass overrides those it
 * needs. A source is made from XML by looking up the node's element name among the map's
 * descriptions and letting the info found there build it.
 */
#include "tarnel/media/QNAudioSource.h"

#include "tarnel/media/QNAudioFileSource.h"
#include "params/parameters/ZKParamContainer.h"

namespace qn {

AudioSource::AudioSource()
    : zk::ExtensionInstance("AudioSource"), params(std::make_shared<zk::ParamContainer>("Params", false))
{
}

AudioSource::~AudioSource() = default;

void AudioSource::update(const zk::TimeInfo&, const zk::Positions&) {}

void AudioSource::start(double, const zk::TimeUnit&, const zk::TimeUnit&) {}

void AudioSource::stop(const zk::TimeUnit&) {}

// A source that doesn't override this lasts five seconds.
double AudioSource::getDuration()
{
    return 5000.0;
}

// The parameters' path is derived from this instance's, so it has to be set anew whenever that
// changes.
void AudioSource::pathChanged()
{
    params->setPathByParent(getPath(), "");
}

zk::Extension* AudioSource::getExtension()
{
    return sourceInfo.getExtension();
}

zk::XmlNode* AudioSource::writeStateDerived(zk::XmlPool& pool, bool)
{
    return zk::createNode(pool, nodeName.c_str());
}

void AudioSource::readStateDerived(const zk::XmlNode*) {}

AudioSource::CreationInfo::CreationInfo(int32_t sourceKind, const std::string& description,
                                        const std::string& displayName)
    : zk::SourceExtension(zk::SourceInfo("AudioSource", displayName, description, "AUDIO_GENERATOR_SRC", "Audio"),
                          true),
      kind(sourceKind)
{
}

void fillAudioSourceCreationMap(AudioSourceCreationMap& map)
{
    map.clear();
    addAudioSourceCreationInfo(map, new AudioFileSource::CreationInfo());
}

void addAudioSourceCreationInfo(AudioSourceCreationMap& map, AudioSource::CreationInfo* info)
{
    // Ownership is taken before anything else, so an info whose key already exists is deleted
    // instead of leaking.
    std::shared_ptr<AudioSource::CreationInfo> owned(info);
    if (owned)
        map.emplace(owned->getDescription(), std::move(owned));
}

AudioSourceCreationMap getAudioSourceCreationInfosOfKind(const AudioSourceCreationMap& map, int32_t kind)
{
    AudioSourceCreationMap kept;
    // The result shares its infos with the given map; nothing is cloned.
    for (const auto& [key, info] : map)
        if (info && info->getKind() == kind)
            kept.emplace(key, info);
    return kept;
}

std::shared_ptr<AudioSource> createAudioSourceFromXml(const AudioSourceCreationMap& map, const zk::XmlNode* node)
{
    if (!node)
        return {};
    // The name is built from pointer and size, so it needs no terminating zero.
    const auto found = map.find(std::string(node->name(), node->name_size()));
    if (found == map.end() || !found->second)
        return {};
    AudioSource* source = found->second->createAudioSourceFromXML(node);
    if (!source)
        return {};
    return std::shared_ptr<AudioSource>(source, zk::deleteAudioObject);
}

} // namespace qn
