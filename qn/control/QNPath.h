#pragma once

#include "core/xml/ZKXmlCapable.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qn {

// A control path text with the notation it is written in (one bit; 1 is the canonical path the
// parameter collection knows) and the notations it may take (-1 for any). Conversions ask the
// installed path parser at the moment of the call; the allowed types only travel with the path.
class Path
{
public:
    static constexpr int32_t kCanonical = 1;

    Path() = default;
    Path(std::string text, int allowedTypes);
    // Stored as given: the text is not translated.
    Path(std::string text, int translationType, int allowedTypes);

    // Type 1 keeps the text; any other type is the parser's rendering of it, empty when the
    // parser does not handle the type.
    static Path fromCanonical(const std::string& canonical, int translationType, int allowedTypes);
    static Path translatedFrom(const Path& other, int translationType, int allowedTypes);

    const std::string& getPath() const { return path; }
    int32_t getTranslationType() const { return translationType; }
    int32_t getAllowedTranslationTypes() const { return allowedTranslationTypes; }
    void setAllowedTranslationTypes(int32_t types) { allowedTranslationTypes = types; }

    // A type-1 copy keeps its allowed types; a converted one allows any.
    Path toCanonical() const;
    Path toTranslationType(int type) const;
    std::vector<Path> getAllTranslations(int allowedMask) const;
    std::vector<Path> getAllTranslations() const { return getAllTranslations(allowedTranslationTypes); }

    // The parser's text for showing this path; the text itself without a parser.
    std::string getDescription() const;
    // The canonical text with the texts put in by the parser; the canonical text without one.
    std::string substitute(const std::set<std::string>& texts) const;

    // Node by node, "/*" on either side standing for exactly one node.
    bool matches(const Path& other) const;
    // Any "*" in the text, not only a wildcard node.
    bool hasWildcard() const;
    // Text and translation type; the allowed types are not compared.
    bool equals(const Path& other) const;

    // The concrete path followed by the pattern's nodes beyond it; the default path when they
    // disagree at a node that is no wildcard.
    static Path resolveWildcards(const Path& pattern, const Path& concrete);
    static bool matchesPrefix(const std::string& a, const std::string& b);
    // Replaces the node after the first node equal to the given one; true when that changed it.
    static bool replaceNodeAfter(std::string& path, const std::string& node, const std::string& replacement);
    // The number in the node after the given one: -2 for "/*", -1 when there is none, the node
    // is last, or the node is no whole decimal number that fits an int.
    static int indexAfterNode(const std::string& path, const std::string& node);

private:
    std::string path;
    int32_t translationType = kCanonical;
    int32_t allowedTranslationTypes = -1;
};

// The XML holder of one path, named by its role in the owner ("InputPath", "OutputPath", ...).
class ShortcutPath : public zk::XmlCapable
{
public:
    explicit ShortcutPath(const std::string& role);
    ShortcutPath(const Path& path, const std::string& role);
    ShortcutPath(const ShortcutPath& other) = default;
    ShortcutPath& operator=(const ShortcutPath& other) = default;
    ShortcutPath& operator=(const Path& other);

    const Path& getPath() const { return path; }
    Path& getPath() { return path; }

    bool needsToWriteStateDerived() override;
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

private:
    Path path;
};

} // namespace qn
