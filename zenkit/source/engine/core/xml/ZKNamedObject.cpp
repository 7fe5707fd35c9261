/*
 * Keeps an object's name and its normalised path, and tells derived classes when either changes.
 * Path changes go through setPath, which cleans the text, compares and stores it under the lock,
 * and notifies after releasing it. The names are not covered by that lock.
 */
#include "core/xml/ZKNamedObject.h"

#include <algorithm>
#include <cctype>

namespace zk {

NamedObject::NamedObject(const std::string& n) : name(n) {}

NamedObject::NamedObject(const NamedObject& other) : name(other.name), path(other.getPath()) {}

void NamedObject::setName(const std::string& newName, bool updatePath)
{
    if (newName == name)
        return;
    name = newName;
    // "My Knob" gives the path "/myknob", and an empty name clears the path. pathChanged therefore
    // comes before nameChanged.
    if (updatePath)
        setPath(name.empty() ? std::string() : "/" + name, false);
    nameChanged();
}

void NamedObject::setAltName(const std::string& newAltName)
{
    altName = newAltName;
    nameChanged();
}

void NamedObject::setPath(std::string newPath, bool forceNotify)
{
    createValidPathInPlace(newPath);
    {
        ScopedLock lock(pathLock);
        if (newPath == path)
        {
            // Released first, so pathChanged runs without the lock here as well.
            lock.exit();
            if (forceNotify)
                pathChanged();
            return;
        }
        path = std::move(newPath);
    }
    pathChanged();
}

void NamedObject::setPathByParent(const std::string& parentPath, const std::string& childName)
{
    setPath(parentPath + "/" + (childName.empty() ? name : childName), false);
}

std::string NamedObject::getPath() const
{
    ScopedLock lock(pathLock);
    return path;
}

bool NamedObject::hasPath() const
{
    ScopedLock lock(pathLock);
    return !path.empty();
}

std::string NamedObject::createValidPath(const std::string& text)
{
    std::string result = text;
    createValidPathInPlace(result);
    return result;
}

void NamedObject::createValidPathInPlace(std::string& text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    // The cast matters: tolower is undefined for negative char values other than EOF. Only the
    // space character was removed above; tabs stay.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace zk
