#pragma once

#include "core/xml/ZKNamedObject.h"
#include "core/xml/ZKXmlUtils.h"

#include <string>

namespace zk {

// Base of every object that saves and restores its state as an XML element named by its class's
// node name, with the attributes "storage", "name" and "altName" before the derived ones.
class XmlCapable : public NamedObject
{
public:
    enum Storage : int32_t
    {
        STORAGE_ALWAYS = 0,
        STORAGE_DEFAULT = 1,
        STORAGE_NEVER = 2,
        STORAGE_ALWAYS_UNMARKED = 3,
    };

    XmlCapable(const std::string& nodeName, const std::string& name);
    // Copies name, path and node name; storage mode and flag start again at their defaults.
    XmlCapable(const XmlCapable& other);
    // Copy only the name and the node name.
    XmlCapable& operator=(const XmlCapable& other);
    void clone(const XmlCapable& other) { *this = other; }

    bool operator==(const std::string& otherName) const { return !otherName.empty() && name == otherName; }

    virtual void readState(const XmlNode* node, bool ignoreNodeName);
    virtual XmlNode* createElement(XmlPool& pool);
    virtual bool needsToWriteStateDerived() { return true; }
    virtual XmlNode* writeStateDerived(XmlPool& pool, bool force) = 0;
    virtual void readStateDerived(const XmlNode* node) = 0;
    virtual void readStatePre() {}
    virtual void readStatePost() {}

    XmlNode* writeState(XmlPool& pool, bool force);
    void appendAndWrite(XmlNode* parent, XmlPool& pool, bool force);
    bool needsToWriteState();
    bool canReadState(const XmlNode* node, bool ignoreNodeName) const;
    void readStateCommon(const XmlNode* node);
    // Copies the other object's state into this one through an element made in the pool.
    void readState(XmlPool& pool, XmlCapable& other, bool ignoreNodeName);

    XmlNode* findNode(const XmlNode* parent) const { return findNode(parent, *this); }
    bool findAndRead(const XmlNode* parent) { return findAndRead(parent, *this); }
    static XmlNode* findNode(const XmlNode* parent, const XmlCapable& object);
    static bool findAndRead(const XmlNode* parent, XmlCapable& object);
    static Storage getXmlNodeStorage(const XmlNode* node);

    const std::string& getNodeName() const { return nodeName; }
    Storage getStorage() const { return storage; }
    void setStorage(Storage s) { storage = s; }

protected:
    std::string nodeName;
    Storage storage = STORAGE_DEFAULT;
    bool altNameIsState = false;
};

inline const std::string& getName(const XmlCapable& object)
{
    return object.getName();
}

// Answers a class type and a display text; "NONE" in the base.
class RttiObject
{
public:
    virtual ~RttiObject() = default;
    virtual std::string getClassType() const;
    virtual std::string getClassDisplayStr() const;

protected:
    std::string rttiText;
};

} // namespace zk
