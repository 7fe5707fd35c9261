#pragma once

#include <juce_core/juce_core.h>

namespace qn {

// The cache file that belongs to one exact version of a source file: in the cache folder, the
// source's name without extension, its modification time in local time (year, month from 0, day,
// hour, minute, second, millisecond) and its size in bytes as unpadded decimals, its extension in
// lower case without the dot, then the suffix. A changed source gets a new name; as the digits
// are unpadded, two versions can still share one.
juce::File getCacheFileName(const juce::File& source, const juce::File& cacheFolder, const juce::String& suffix);

// The files a command line names, in order: tokens split at blanks, double quotes grouping (an
// unterminated quote takes the rest of the text), quotes removed, kept when they are absolute
// paths of existing files (not folders). A relative path is dropped: the text may come from
// another process, whose working folder is not ours. A text that is not well-formed UTF-8 names
// no files.
juce::Array<juce::File> getFilesFromCommandLine(const juce::String& text);

} // namespace qn
