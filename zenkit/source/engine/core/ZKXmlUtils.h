#pragma once

#include "core/ZKFile.h"
#include "core/ZKOptional.h"

#include <rapidxml.hpp>

#include <cstdint>
#include <functional>
#include <ios>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zk {

class Color;
class XmlCapable;

using XmlDocument = rapidxml::xml_document<char>;
using XmlNode = rapidxml::xml_node<char>;
using XmlAttribute = rapidxml::xml_attribute<char>;
using XmlPool = rapidxml::memory_pool<char>;
using XmlDocumentPtr = std::unique_ptr<XmlDocument>;

// Type tags of getTypeIDName for classes of other subsystems: a type's owner specialises this
// with a static name() (for example "COLOR" for zk::Color).
template <typename T>
struct XmlTypeTag
{
    static const char* name() { return nullptr; }
};

template <>
struct XmlTypeTag<File>
{
    static const char* name() { return "FILE"; }
};

template <>
struct XmlTypeTag<Color>
{
    static const char* name() { return "COLOR"; }
};

// A value as a new attribute (not attached); name and text are copied into the pool. Numbers are
// written with 20 significant digits.
template <typename T>
XmlAttribute* createAttribute(XmlPool& pool, const char* name, const T& value)
{
    std::ostringstream os;
    // Documents are the same on every machine, whatever locale the host process chose.
    os.imbue(std::locale::classic());
    os.precision(20);
    os << value;
    const std::string text = os.str();
    return pool.allocate_attribute(pool.allocate_string(name ? name : ""), pool.allocate_string(text.c_str()));
}

// Single bytes are numbers in documents, never characters: 0..255 unsigned, -128..127 signed.
inline XmlAttribute* createAttribute(XmlPool& pool, const char* name, unsigned char value)
{
    return createAttribute(pool, name, static_cast<unsigned>(value));
}

inline XmlAttribute* createAttribute(XmlPool& pool, const char* name, char value)
{
    return createAttribute(pool, name, static_cast<int>(static_cast<signed char>(value)));
}

inline XmlAttribute* createAttribute(XmlPool& pool, const char* name, signed char value)
{
    return createAttribute(pool, name, static_cast<int>(value));
}

inline XmlAttribute* createAttribute(XmlPool& pool, const std::string& name, unsigned char value)
{
    return createAttribute(pool, name.c_str(), value);
}

inline XmlAttribute* createAttribute(XmlPool& pool, const std::string& name, char value)
{
    return createAttribute(pool, name.c_str(), value);
}

inline XmlAttribute* createAttribute(XmlPool& pool, const std::string& name, signed char value)
{
    return createAttribute(pool, name.c_str(), value);
}

// Reads the attribute's text with the type's input operator (decimal); false for a null attribute
// or text that does not begin with a readable value.
template <typename T, typename S = std::string>
bool readAttribute(const XmlAttribute* attribute, T* value, const char* = nullptr)
{
    if (!attribute || !value)
        return false;
    std::istringstream is(std::string(attribute->value(), attribute->value_size()));
    is.imbue(std::locale::classic());
    is.setf(std::ios::dec, std::ios::basefield);
    is >> *value;
    return !is.fail() && !is.bad();
}

// Text attributes are taken whole.
inline bool readAttribute(const XmlAttribute* attribute, std::string* value, const char* = nullptr)
{
    if (!attribute || !value)
        return false;
    value->assign(attribute->value(), attribute->value_size());
    return true;
}

inline std::string readAttribute(const XmlAttribute* attribute, std::string fallback)
{
    return attribute ? std::string(attribute->value(), attribute->value_size()) : std::move(fallback);
}

template <typename T>
zk::optional<T> readFirstAttribute(const XmlNode* node, const char* name)
{
    if (!node || !name)
        return {};
    const XmlAttribute* attribute = node->first_attribute(name);
    if (!attribute)
        return {};
    T value{};
    if (!readAttribute(attribute, &value))
        return {};
    return value;
}

// The text of the node's first attribute of that exact name, or nothing.
inline zk::optional<std::string> readFirstAttribute(const XmlNode* node, const char* name)
{
    const XmlAttribute* attribute = node && name ? node->first_attribute(name) : nullptr;
    if (!attribute)
        return {};
    return std::string(attribute->value(), attribute->value_size());
}

class XmlUtils
{
public:
    static const std::string unknownTypeID;

    // Limits for documents read from outside: larger files and deeper nesting are refused with an
    // ERROR line (the parser recurses once per level of nesting).
    static constexpr uint64_t maxDocumentBytes = 256ull * 1024 * 1024;
    static constexpr int maxNestingDepth = 256;

    template <typename T>
    static std::string getTypeIDName(const T&)
    {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, char>) return "INT8";
        else if constexpr (std::is_same_v<U, short>) return "INT16";
        else if constexpr (std::is_same_v<U, int>) return "INT32";
        else if constexpr (std::is_same_v<U, long long>) return "INT64";
        else if constexpr (std::is_same_v<U, unsigned char>) return "UINT8";
        else if constexpr (std::is_same_v<U, unsigned short>) return "UINT16";
        else if constexpr (std::is_same_v<U, unsigned int>) return "UINT32";
        else if constexpr (std::is_same_v<U, unsigned long long>) return "UINT64";
        else if constexpr (std::is_same_v<U, float>) return "FLOAT";
        else if constexpr (std::is_same_v<U, double>) return "DOUBLE";
        else if constexpr (std::is_same_v<U, bool>) return "BOOL";
        else if constexpr (std::is_same_v<U, std::string>) return "STRING";
        else
        {
            const char* tag = XmlTypeTag<U>::name();
            return tag ? std::string(tag) : unknownTypeID;
        }
    }

    static void appendXmlDeclaration(XmlDocument& document);
    static void appendVersion(XmlDocument& document);
    static bool extractVersion(const XmlDocument& document, int& major, int& minor, int& micro, int& revision);
    static bool compareVersion(XmlDocument& document, bool ignoreMinor, bool ignoreMicro, bool ignoreRevision,
                               bool unused = false);
    static void removeVersion(XmlDocument& document);

    // Every form saves through saveFileContent (ZKFileSave.h): a temporary file in the same
    // folder replaces the target only when all of it was written. True when the file was
    // written; every failure is logged.
    static bool writeXmlToFile(const File& file, const XmlNode* node, bool skipIfUnchanged);
    static bool writeXmlToFile(const File& file, const XmlNode* node);
    static bool writeXmlToFile(const File& file, const XmlDocument& document);
    static bool writeXmlToFile(const File& file, XmlCapable& object, bool force, bool skipIfUnchanged);

    static std::string writeXmlToString(XmlCapable& object, bool force);
    static std::string writeXmlToString(const XmlNode* node);

    static XmlDocumentPtr loadXmlFromFile(const File& file, bool removeVersion);
    static XmlDocumentPtr loadXmlFromString(const std::string& text, bool removeVersion);
    template <typename F, std::enable_if_t<std::is_invocable_v<F, const XmlNode*>, int> = 0>
    static bool loadXmlFromFile(const File& file, F&& function)
    {
        return loadXmlFromFileWith(file, std::function<void(const XmlNode*)>(std::forward<F>(function)));
    }
    static bool loadXmlFromFile(const File& file, XmlCapable& object);
    static bool loadXmlFromString(const std::string& text, XmlCapable& object);

    static std::string documentToString(const XmlDocument& document);
    static std::string nodeToString(const XmlNode* node);
    static bool compareNodes(const XmlNode* a, const XmlNode* b);
    static bool compareNodesIgnoreChildElements(const XmlNode* a, const XmlNode* b,
                                                const std::vector<std::string>& names);
    static XmlNode* findChildNodeStartingWith(const XmlNode* node, const std::string& prefix);

    // A copy of the node and all it holds, every text copied into the pool.
    static XmlNode* copyNode(XmlPool& pool, const XmlNode* node);
    // The deepest element nesting of a text, as the parser would see it (an upper bound).
    static int measureNestingDepth(const char* text, size_t length);

private:
    static bool loadXmlFromFileWith(const File& file, const std::function<void(const XmlNode*)>& function);
};

std::string documentToString(const XmlDocument& document);

} // namespace zk
