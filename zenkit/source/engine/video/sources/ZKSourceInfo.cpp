/*
 * Builds the info value and looks its extension up afresh on each call, keeping no pointer.
 */
#include "video/sources/ZKSourceInfo.h"

#include "ZKVideoSourceManager.h"
#include "core/ZKZenkit.h"

#include <utility>

namespace zk {

// Inside the parentheses each name means the parameter, which hides the member, so the strings are
// moved from the arguments.
SourceInfo::SourceInfo(std::string className, std::string displayName, std::string description,
                       std::string uniqueId, std::string categoryName)
    : className(std::move(className)), displayName(std::move(displayName)), description(std::move(description)),
      uniqueId(std::move(uniqueId)), categoryName(std::move(categoryName))
{
}

SourceExtension* SourceInfo::getExtension() const
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    VideoSourceManager* manager = root ? root->getVideoSourceManager() : nullptr;
    return manager ? manager->getSourceExtensionByUniqueId(uniqueId) : nullptr;
}

} // namespace zk
