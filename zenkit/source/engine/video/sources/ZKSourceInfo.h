#pragma once

#include <string>

namespace zk {

class SourceExtension;

// Ties a source to the source extension that made it: five strings (class name, display name,
// description, unique id, category name). The unique id is the key under which the root's
// video-source manager finds the extension. A plain value.
class SourceInfo
{
public:
    SourceInfo() = default;
    SourceInfo(std::string className, std::string displayName, std::string description, std::string uniqueId,
               std::string categoryName);

    const std::string& getClassName() const { return className; }
    const std::string& getDisplayName() const { return displayName; }
    const std::string& getDescription() const { return description; }
    const std::string& getUniqueId() const { return uniqueId; }
    const std::string& getCategoryName() const { return categoryName; }

    // The root's video-source manager's extension of this unique id; null without a manager or
    // when none is registered. Not owned.
    SourceExtension* getExtension() const;

private:
    std::string className;
    std::string displayName;
    std::string description;
    std::string uniqueId;
    std::string categoryName;
};

} // namespace zk
