#pragma once

#include "core/files/ZKFile.h"
#include "core/ZKOptional.h"

#include <rapidxml.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ios>
#include <limits>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

namespace detail {

// Text streams for attribute values, one of each kind per thread, handed out in the state of a
// fresh stream (classic locale, decimal, skipping white space): making a stream and its locale
// costs more than formatting a number, and documents hold thousands of values. A stream asked
// for while the thread's own is in use (a value whose operator calls back) is a fresh one.
template <typename Stream>
class AttributeStream
{
public:
    AttributeStream() : stream(claim()) {}
    ~AttributeStream()
    {
        if (stream == &shared())
            inUse() = false;
    }
    AttributeStream(const AttributeStream&) = delete;
    AttributeStream& operator=(const AttributeStream&) = delete;

    Stream& operator*() { return *stream; }

private:
    static Stream& shared()
    {
        thread_local Stream instance;
        return instance;
    }
    static bool& inUse()
    {
        thread_local bool used = false;
        return used;
    }
    Stream* claim()
    {
        Stream* s = nullptr;
        if (!inUse())
        {
            inUse() = true;
            s = &shared();
        }
        else
        {
            s = &own.emplace();
        }
        if (!(s->getloc() == std::locale::classic()))
            s->imbue(std::locale::classic());
        s->str(std::string());
        s->clear();
        s->flags(std::ios_base::dec | std::ios_base::skipws);
        s->precision(6);
        s->width(0);
        s->fill(' ');
        return s;
    }

    std::optional<Stream> own;
    Stream* stream;
};

// The words the writer uses for values that are not finite ("nan", "-nan", "inf", "-inf"), in
// any case, "infinity" too, after leading white space; text after the word is ignored as after a
// number. False for anything else.
template <typename T>
bool readNonFinite(std::string_view text, T& value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    auto startsWith = [&](const char* word) {
        const size_t n = std::strlen(word);
        if (text.size() - i < n)
            return false;
        for (size_t k = 0; k < n; ++k)
            if ((text[i + k] | 0x20) != word[k])
                return false;
        return true;
    };
    if (startsWith("nan"))
        value = std::copysign(std::numeric_limits<T>::quiet_NaN(), negative ? T(-1) : T(1));
    else if (startsWith("inf"))
        value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    else
        return false;
    return true;
}

// A pool copy of the text with its terminating NUL.
inline char* copyToPool(XmlPool& pool, std::string_view text)
{
    char* copy = pool.allocate_string(nullptr, text.size() + 1);
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

} // namespace detail

// A value as a new attribute (not attached); name and text are copied into the pool. Numbers are
// written with 20 significant digits, in the classic locale whatever the host process chose.
template <typename T>
XmlAttribute* createAttribute(XmlPool& pool, const char* name, const T& value)
{
    // Numbers are formatted directly: the same text as the stream's (printf's "%.20g" for
    // floating point, plain decimal for integers), without the stream's machinery. Infinities and
    // NaN keep the stream's spelling.
    if constexpr ((std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_same_v<T, float> ||
                  std::is_same_v<T, double>)
    {
        bool direct = true;
        if constexpr (std::is_floating_point_v<T>)
            direct = std::isfinite(value);
        if (direct)
        {
            char text[64];
            std::to_chars_result result;
            if constexpr (std::is_floating_point_v<T>)
                result = std::to_chars(text, text + sizeof(text), static_cast<double>(value), std::chars_format::general, 20);
            else
                result = std::to_chars(text, text + sizeof(text), value);
            if (result.ec == std::errc())
                return pool.allocate_attribute(pool.allocate_string(name ? name : ""),
                                               detail::copyToPool(pool, std::string_view(text, result.ptr - text)));
        }
    }
    detail::AttributeStream<std::ostringstream> stream;
    std::ostringstream& os = *stream;
    os.precision(20);
    os << value;
    return pool.allocate_attribute(pool.allocate_string(name ? name : ""), detail::copyToPool(pool, os.view()));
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
    detail::AttributeStream<std::istringstream> stream;
    std::istringstream& is = *stream;
    is.str(std::string(attribute->value(), attribute->value_size()));
    is >> *value;
    // The stream reads none of the words it writes for NaN and the infinities.
    if constexpr (std::is_floating_point_v<T>)
        if (is.fail() && !is.bad() &&
            detail::readNonFinite(std::string_view(attribute->value(), attribute->value_size()), *value))
            return true;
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
