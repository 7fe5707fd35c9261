#pragma once

// Malformed UTF-8 for the tests of the places that take bytes from outside.

#include <string>
#include <vector>

namespace qntest {

struct MalformedUtf8
{
    const char* what;
    std::string bad;
    int replacements; // U+FFFD characters the bad bytes become
    bool atEnd;       // a sequence cut short only ever stands at the end
};

inline const std::vector<MalformedUtf8>& malformedUtf8()
{
    static const std::vector<MalformedUtf8> forms = {
        { "overlong 2-byte", "\xC0\xB5", 2, false },
        { "overlong 2-byte NUL", "\xC0\x80", 2, false },
        { "overlong 3-byte", "\xE0\x80\xB5", 3, false },
        { "overlong 4-byte", "\xF0\x80\x80\xB5", 4, false },
        { "encoded surrogate", "\xED\xA0\x80", 3, false },
        { "above U+10FFFF", "\xF4\x90\x80\x80", 4, false },
        { "lone continuation 80", "\x80", 1, false },
        { "lone continuation BF", "\xBF", 1, false },
        { "five-byte form", "\xF8\x88\x80\x80\x80", 5, false },
        { "never a lead byte", "\xFF", 1, false },
        { "truncated 3-byte at the end", "\xE2\x82", 1, true },
        { "truncated lead at the end", "\xF0", 1, true },
    };
    return forms;
}

// The bad bytes repeated between letters, so that JUCE's copies, which round their buffers up to
// four bytes, would run past them; or after a run of letters when they stand at the end.
inline std::string malformedText(const MalformedUtf8& form)
{
    if (form.atEnd)
        return std::string(64, 'x') + form.bad;
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "A" + form.bad + "B";
    return text;
}

} // namespace qntest
