#pragma once

#include "video/sources/ZKSourceExtension.h"

#include <memory>

namespace zk {

class RenderPassExtension;
class RenderPassManager;

// The kind of generator sources: the internal one ("GeneratorVideoSource", which recreates any
// generator source from XML), and one per generator render-pass extension, which makes sources of
// that generator.
class GeneratorSourceExtension : public SourceExtension
{
public:
    // The internal kind.
    explicit GeneratorSourceExtension(RenderPassManager& manager);
    // The kind of one generator extension: its identity, internal flag and thumbnail.
    GeneratorSourceExtension(RenderPassManager& manager, const RenderPassExtension& extension);

    // True while the root's render-pass manager has an extension of this unique id.
    bool canCreateSource() override;
    // A source of this kind's generator (the argument is not used); null without one.
    VideoSource* createSource(const std::string& uniqueId) override;
    VideoSource* createSource(std::weak_ptr<XmlState> preset) override;
    // Any "GeneratorVideoSource" element; null for other types.
    VideoSource* createSourceFromXML(const XmlNode* node) override;
    XmlNode* saveSourceToXML(XmlPool& pool, XmlCapable* source) override { return nullptr; }

    // A temporary source's state becomes the kind's default preset.
    void generateDefaultState(bool unused);

private:
    VideoSource* makeSource(std::weak_ptr<XmlState> preset, bool needGenerator);

    RenderPassManager& manager;
};

} // namespace zk
