#pragma once

#include "core/xml/ZKXmlCapable.h"

#include <memory>
#include <string>

namespace zk {

class Extension;
class XmlState;

// Base of objects that an extension record creates (render passes, video sources): XML-capable,
// named after their node, able to say which record made them and to take on one of its presets.
class ExtensionInstance : public XmlCapable
{
public:
    // The node name is also the object's name until one is set.
    explicit ExtensionInstance(const std::string& nodeName) : XmlCapable(nodeName, "") {}
    ~ExtensionInstance() override = default;

    // The record the instance came from; null when none is known.
    virtual Extension* getExtension() = 0;
    // With apply set, reads the preset's stored element into the object; otherwise nothing.
    virtual void linkPreset(std::shared_ptr<XmlState> preset, bool apply);
};

} // namespace zk
