#pragma once

#include "gfx/effectlibrary/ZKExtension.h"
#include "video/sources/ZKSourceFactory.h"
#include "video/sources/ZKSourceInfo.h"

#include <mutex>
#include <string>

namespace zk {

// One kind of video source as an extension of the video-source manager: the kind's SourceInfo
// gives its identity, the factory part makes its sources. The display name may change while other
// threads list extensions (a capture input renamed by its stream); the other strings are fixed.
class SourceExtension : public Extension, public SourceFactory
{
public:
    SourceExtension(const SourceInfo& info, bool internal);

    const std::string& getUniqueId() const override { return info.getUniqueId(); }
    const std::string& getClassName() const override { return info.getClassName(); }
    std::string getDescription() const override { return info.getDescription(); }
    std::string getDisplayName() const override;
    std::string getCategoryName() const override { return info.getCategoryName(); }
    virtual bool canCreateSource() { return true; }

    SourceInfo getInfo() const;
    void setDisplayName(const std::string& name);

private:
    mutable std::mutex infoLock;
    SourceInfo info;
};

} // namespace zk
