#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace qntest {

// A new folder of its own under the temporary folder: tests run side by side in processes of
// their own, and a free name picked by one may be taken by another before it is made.
inline juce::File makeTemporaryFolder(const char* prefix)
{
    const juce::File base = juce::File::getSpecialLocation(juce::File::tempDirectory);
    std::string pattern = base.getChildFile(juce::String(prefix) + "-XXXXXX").getFullPathName().toStdString();
    if (!mkdtemp(pattern.data()))
        return juce::File();
    return juce::File(juce::String::fromUTF8(pattern.c_str()));
}

} // namespace qntest
