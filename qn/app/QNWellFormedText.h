#pragma once

#include "core/text/ZKUnicode.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

// JUCE's strings are taken to hold well-formed UTF-8, yet JUCE's own check and its byte
// constructors let malformed bytes through: fromUTF8 of a pointer sizes its copy by the decoded
// characters and then copies the raw bytes, so an overlong form or a stray continuation byte
// writes past the end, and a string that holds such bytes overruns the same way in every later
// copy, concatenation or search. Bytes from outside (files, packets, metadata, the environment)
// become a juce::String through these helpers only.

// For callers that report: nothing unless the bytes are well-formed UTF-8 (NULs end the text as
// JUCE's strings do).
inline std::optional<juce::String> wellFormedTextFromUtf8(std::string_view bytes)
{
    if (bytes.size() > size_t(INT_MAX) || !zk::isWellFormedUtf8(bytes.data(), bytes.size()))
        return std::nullopt;
    return juce::String::fromUTF8(bytes.data(), int(bytes.size()));
}

// For text that is only shown: each malformed sequence becomes U+FFFD.
inline juce::String textFromUtf8(std::string_view bytes)
{
    if (auto text = wellFormedTextFromUtf8(bytes))
        return *text;
    // Each bad byte may become three.
    const std::string mended = zk::toWellFormedUtf8(bytes.data(), std::min(bytes.size(), size_t(INT_MAX / 3)));
    return juce::String::fromUTF8(mended.data(), int(mended.size()));
}

// A string JUCE made itself from outside bytes (a dropped file's name, pasted text) is checked
// the same way before it is parsed.
inline bool isWellFormedText(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    return zk::isWellFormedUtf8(raw, std::strlen(raw));
}

// A dropped file's name that is not well-formed (JUCE decodes %XX escapes into raw bytes) names no
// file JUCE can reach: only the others are kept.
inline juce::StringArray wellFormedOnly(const juce::StringArray& texts)
{
    juce::StringArray kept;
    for (const juce::String& text : texts)
        if (isWellFormedText(text))
            kept.add(text);
    return kept;
}

// The command line as JUCE's application base should read it: JUCE makes each argument a string
// through the pointer constructor that overruns on malformed bytes, so each one is mended first.
class WellFormedArguments
{
public:
    WellFormedArguments(int argc, const char* const* argv)
    {
        for (int i = 0; i < argc; ++i)
            texts.push_back(zk::toWellFormedUtf8(argv[i], std::strlen(argv[i])));
        for (const std::string& text : texts)
            pointers.push_back(text.c_str());
        pointers.push_back(nullptr);
    }
    WellFormedArguments(const WellFormedArguments&) = delete;
    WellFormedArguments& operator=(const WellFormedArguments&) = delete;

    int argc() const { return int(texts.size()); }
    const char** argv() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
};

} // namespace qn
