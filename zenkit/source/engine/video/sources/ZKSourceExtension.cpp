/*
 * Keeps the renamable SourceInfo behind infoLock for the three methods here.
 */
#include "video/sources/ZKSourceExtension.h"

namespace zk {

SourceExtension::SourceExtension(const SourceInfo& sourceInfo, bool internal) : Extension(internal), info(sourceInfo)
{
}

std::string SourceExtension::getDisplayName() const
{
    std::lock_guard<std::mutex> hold(infoLock);
    return info.getDisplayName();
}

SourceInfo SourceExtension::getInfo() const
{
    // The copy is made while the lock is held, so a later rename does not alter the caller's
    // strings.
    std::lock_guard<std::mutex> hold(infoLock);
    return info;
}

void SourceExtension::setDisplayName(const std::string& name)
{
    std::lock_guard<std::mutex> hold(infoLock);
    info = SourceInfo(info.getClassName(), name, info.getDescription(), info.getUniqueId(), info.getCategoryName());
}

} // namespace zk
