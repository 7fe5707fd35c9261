#pragma once

#include "core/xml/ZKXmlUtils.h"

#include <memory>
#include <string>

namespace zk {

class VideoSource;
class XmlCapable;
class XmlState;

// Makes sources of one or more kinds. The creators return a new source the caller owns, or
// null; saveSourceToXML returns the source's creation record (written into its "VideoSource"
// element) or null.
class SourceFactory
{
public:
    virtual ~SourceFactory() = default;
    virtual VideoSource* createSource(const std::string& uniqueId) = 0;
    virtual VideoSource* createSourceFromXML(const XmlNode* node) = 0;
    virtual VideoSource* createSource(std::weak_ptr<XmlState> preset) = 0;
    virtual XmlNode* saveSourceToXML(XmlPool& pool, XmlCapable* source) = 0;
};

} // namespace zk
