#pragma once

#include "core/text/ZKUnicode.h"

#include <juce_core/juce_core.h>

namespace qn {

// JUCE's strings are taken to hold well-formed UTF-8, yet JUCE's own check and its byte
// constructors let overlong forms through: such a string reads a NUL inside its bytes, and JUCE's
// copies of it then overrun. Text that may come from outside (typed, pasted, sent by another
// process) is checked strictly before JUCE parses it.
inline bool isWellFormedText(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    return *raw == '\0' || !zk::utf8ToUtf16(raw).empty();
}

} // namespace qn
