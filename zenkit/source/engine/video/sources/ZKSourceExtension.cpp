#include "video/sources/ZKSourceExtension.h"

namespace zk {

SourceExtension::SourceExtension(const SourceInfo& sourceInfo, bool internal)
    : Extension(internal), info(sourceInfo), displayName(sourceInfo.getDisplayName())
{
}

std::string SourceExtension::getDisplayName() const
{
    std::lock_guard<std::mutex> hold(displayNameLock);
    return displayName;
}

SourceInfo SourceExtension::getInfo() const
{
    return SourceInfo(info.getClassName(), getDisplayName(), info.getDescription(), info.getUniqueId(),
                      info.getCategoryName());
}

void SourceExtension::setDisplayName(const std::string& name)
{
    std::lock_guard<std::mutex> hold(displayNameLock);
    displayName = name;
}

} // namespace zk
