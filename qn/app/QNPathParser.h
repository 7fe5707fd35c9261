#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace qn {

// Translates the slash-separated paths that name parameters between the internal form (type 1)
// and other forms; each form is one bit of the type. Control-input code asks the process's
// default parser whenever a path changes form.
class PathParserBase
{
public:
    static constexpr uint32_t kInternalPath = 1;

    virtual ~PathParserBase() = default;

    virtual bool handlesType(uint32_t type) const = 0;
    // Empty for a type the parser does not handle.
    virtual std::string toTypedPath(const std::string& path, uint32_t type) = 0;
    // The path unchanged for a type the parser does not handle.
    virtual std::string toInternalPath(const std::string& path, uint32_t type) = 0;
    // What a user is shown for a path of that type; the path itself unless a parser says more.
    virtual std::string getDescription(const std::string& path, uint32_t type) const
    {
        (void)type;
        return path;
    }
    // An internal path with the given texts put in; unchanged unless a parser substitutes.
    virtual std::string substitute(const std::string& internalPath, const std::set<std::string>& texts) const
    {
        (void)texts;
        return internalPath;
    }
    // name: an internal path word; word: its typed form, whose digits are removed (in the
    // caller's text too).
    virtual void addAlias(const std::string& name, std::string& word) = 0;
};

// The default parser: type 4, whose words are the internal words without their digits, unless an
// alias says otherwise. Conversions and aliases may come from any thread.
//
// Being deleted at JUCE's shutdown, the default goes with the user interface; deleting the
// default clears the slot.
class PathParser : public PathParserBase, public juce::DeletedAtShutdown
{
public:
    static constexpr uint32_t kTypedPath = 4;

    PathParser() = default;
    ~PathParser() override;

    // Takes ownership; deletes the parser set before (unless it is the same).
    static void setDefault(PathParser* parser);
    static PathParser* getDefault();

    // The non-empty parts between "/" characters, in order.
    static std::vector<std::string> splitPath(const std::string& path);
    static std::string joinWords(const std::vector<std::string>& words);

    bool handlesType(uint32_t type) const override;
    std::string toTypedPath(const std::string& path, uint32_t type) override;
    std::string toInternalPath(const std::string& path, uint32_t type) override;
    void addAlias(const std::string& name, std::string& word) override;

private:
    mutable std::shared_mutex aliasLock;
    // Keyed by a typed word (digits removed), and by an internal word.
    std::map<std::string, std::string> wordToName;
    std::map<std::string, std::string> nameToWord;
};

} // namespace qn
