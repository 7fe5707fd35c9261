#pragma once

#include "video/sources/ZKSourceExtension.h"
#include "core/signals/ZKBroadcaster.h"

#include <memory>
#include <string>
#include <vector>

namespace zk {

// Listeners of a host's external source manager (the video-source manager among them).
class ExternalSourcesManagerListener
{
public:
    virtual ~ExternalSourcesManagerListener() = default;
    virtual void externalSourcesChanged(std::string name) = 0;
    virtual void externalSourceChanged(std::string name, void* source) {}
};

// What a host implements for sources of its own (other applications' video feeds, say): a factory
// of those sources and the list of their kinds, announcing changes to its listeners.
class ExternalSourcesManager : public SourceFactory, public Broadcaster<ExternalSourcesManagerListener, 4, 72>
{
public:
    virtual std::vector<std::shared_ptr<SourceExtension>> getSourceExtensions() = 0;
};

} // namespace zk
