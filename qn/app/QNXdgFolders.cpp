/*
 * Picks the user's data and configuration folders from environment variables, falling back to a
 * fixed path below the home folder.
 */
#include "qn/app/QNXdgFolders.h"

#include "qn/app/QNWellFormedText.h"

#include <cstdlib>
#include <optional>

namespace qn {

juce::File xdgBaseFolder(const char* value, const char* fallback)
{
    // The null test comes first because a string_view cannot be made from a null pointer.
    const std::optional<juce::String> path = value ? wellFormedTextFromUtf8(value) : std::nullopt;
    if (path && juce::File::isAbsolutePath(*path))
        return juce::File(*path);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(fallback);
}

juce::File xdgDataHome()
{
    return xdgBaseFolder(std::getenv("XDG_DATA_HOME"), ".local/share");
}

juce::File xdgConfigHome()
{
    return xdgBaseFolder(std::getenv("XDG_CONFIG_HOME"), ".config");
}

} // namespace qn
