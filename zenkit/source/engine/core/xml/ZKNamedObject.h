#pragma once

#include "core/threads/ZKCriticalSection.h"

#include <string>

namespace zk {

// An object with a name, a display name and a slash-separated path that is always lower case
// and free of spaces. Derived classes hear of changes through nameChanged and pathChanged.
class NamedObject
{
public:
    explicit NamedObject(const std::string& name);
    // Copies name and path; the alternative name starts empty and the lock is the copy's own.
    NamedObject(const NamedObject& other);
    virtual ~NamedObject() = default;

    virtual void pathChanged() {}
    virtual void nameChanged() {}

    void setName(const std::string& newName, bool updatePath);
    void setAltName(const std::string& newAltName);
    void setPath(std::string newPath, bool forceNotify);
    void setPathByParent(const std::string& parentPath, const std::string& childName);

    const std::string& getName() const { return name; }
    const std::string& getAltName() const { return altName; }
    std::string getPath() const;
    bool hasPath() const;

    static std::string createValidPath(const std::string& path);
    static void createValidPathInPlace(std::string& path);

protected:
    mutable CriticalSection pathLock{ false, "NamedObject Path lock" };
    std::string name;
    std::string altName;

private:
    std::string path;
};

} // namespace zk
