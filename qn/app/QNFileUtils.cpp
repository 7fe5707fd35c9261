/*
 * Derives a cache file's name from its source's path, time and size, and picks the existing files
 * out of a command line, reading the disk on each call and keeping no state.
 */
#include "qn/app/QNFileUtils.h"

#include "qn/app/QNWellFormedText.h"

#include <sys/stat.h>

namespace qn {

namespace {

// JUCE reads modification times in whole seconds here; the stamp wants the milliseconds.
juce::Time modificationTime(const juce::File& file)
{
    struct stat info = {};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return file.getLastModificationTime();
    // The division drops the rest of the nanoseconds: 45999999 gives 45 ms.
    return juce::Time(static_cast<juce::int64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
}

} // namespace

juce::File getCacheFileName(const juce::File& source, const juce::File& cacheFolder, const juce::String& suffix)
{
    const juce::Time time = modificationTime(source);
    juce::String name = source.getFileNameWithoutExtension();
    // "clip.MOV" of 1200 bytes, changed on 5 March 2024 at 09:07:03.045, gives
    // "clip202425973451200", then "mov" and the suffix.
    name << time.getYear() << time.getMonth() << time.getDayOfMonth() << time.getHours() << time.getMinutes()
         << time.getSeconds() << time.getMilliseconds() << source.getSize();
    // getFileExtension includes the dot, or is empty.
    name << source.getFileExtension().substring(1).toLowerCase() << suffix;
    return cacheFolder.getChildFile(name);
}

juce::Array<juce::File> getFilesFromCommandLine(const juce::String& text)
{
    juce::Array<juce::File> files;
    if (!isWellFormedText(text))
        return files;
    juce::StringArray tokens;
    tokens.addTokens(text, " ", "\"");
    for (const juce::String& token : tokens)
    {
        // The tokeniser leaves the quotes in its tokens, and a path that starts with a quote would
        // not count as absolute.
        const juce::String path = token.removeCharacters("\"");
        if (!juce::File::isAbsolutePath(path))
            continue;
        const juce::File file(path);
        if (file.existsAsFile())
            files.add(file);
    }
    return files;
}

} // namespace qn
