#include "tarnel/shell/TNFolders.h"

#include "qn/app/QNWellFormedText.h"
#include "tarnel/shell/TNProductName.h"

#include <cstdlib>
#include <mutex>

namespace tarnel {

namespace {

struct FolderSettings
{
    std::mutex lock;
    juce::File commonDataRoot;
    juce::File executableFolder;
};

FolderSettings& settings()
{
    static FolderSettings instance;
    return instance;
}

juce::File childOf(const juce::String& folder, const char* name)
{
    return juce::File(folder).getChildFile(name);
}

// "Application Support" stands in a Library folder: made when missing, and only a folder gets
// the product's own child.
juce::String productFolderIn(const juce::File& supportFolder)
{
    juce::File folder = supportFolder;
    createFolderIfMissing(folder);
    if (folder.isDirectory())
        folder = folder.getChildFile(kProductName);
    createFolderIfMissing(folder);
    return folder.getFullPathName();
}

juce::File userDataHome()
{
    // XDG: a relative XDG_DATA_HOME is invalid and ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // One that is not well-formed UTF-8 is ignored the same way.
    const std::optional<juce::String> path = xdg ? qn::wellFormedTextFromUtf8(xdg) : std::nullopt;
    if (path && juce::File::isAbsolutePath(*path))
        return juce::File(*path);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share");
}

juce::String madeChild(const juce::String& parent, const char* first, const char* second = nullptr)
{
    juce::File folder = childOf(parent, first);
    if (second)
        folder = folder.getChildFile(second);
    createFolderIfMissing(folder);
    return folder.getFullPathName();
}

} // namespace

void setCommonDataRoot(const juce::File& root)
{
    std::lock_guard<std::mutex> hold(settings().lock);
    settings().commonDataRoot = root;
}

juce::File getCommonDataRoot()
{
    std::lock_guard<std::mutex> hold(settings().lock);
    if (settings().commonDataRoot == juce::File())
        return juce::File("/usr/local/share");
    return settings().commonDataRoot;
}

void setExecutableFolderOverride(const juce::File& folder)
{
    std::lock_guard<std::mutex> hold(settings().lock);
    settings().executableFolder = folder;
}

bool createFolderIfMissing(const juce::File& folder)
{
    if (folder.exists())
        return true;
    return folder.createDirectory().wasOk();
}

juce::String getExecutableFolder()
{
    {
        std::lock_guard<std::mutex> hold(settings().lock);
        if (settings().executableFolder != juce::File())
            return settings().executableFolder.getFullPathName();
    }
    return juce::File::getSpecialLocation(juce::File::currentApplicationFile).getParentDirectory().getFullPathName();
}

juce::String getDefaultDataFolder()
{
    return childOf(getExecutableFolder(), "Default").getFullPathName();
}

juce::String getUserDocumentsFolder()
{
    juce::File folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    if (folder.isDirectory())
        folder = folder.getChildFile(kProductName);
    createFolderIfMissing(folder);
    return folder.getFullPathName();
}

juce::String getPreferencesFolder()
{
    return madeChild(getUserDocumentsFolder(), "Preferences");
}

juce::String getPresetsFolder()
{
    return madeChild(getUserDocumentsFolder(), "Presets");
}

juce::String getCommonDataFolder()
{
    return productFolderIn(getCommonDataRoot());
}

juce::String getUserDataFolder()
{
    return productFolderIn(userDataHome());
}

juce::String getStripPreviewFolder()
{
    return madeChild(getUserDataFolder(), "Previews", "Strip");
}

juce::String getFullPreviewFolder()
{
    return madeChild(getUserDataFolder(), "Previews", "Full");
}

juce::String getAtlasFolder()
{
    return madeChild(getUserDataFolder(), "Atlas");
}

juce::StringArray printApplicationPaths(bool log)
{
    juce::StringArray lines;
    lines.add("Executable Path: " + getExecutableFolder());
    lines.add("User Documents Path: " + getUserDocumentsFolder());
    lines.add("Default Data Path: " + getDefaultDataFolder());
    lines.add("Common Data Path: " + getCommonDataFolder());
    lines.add("Preferences Path: " + getPreferencesFolder());
    if (log)
        for (const juce::String& line : lines)
            juce::Logger::writeToLog(line);
    return lines;
}

} // namespace tarnel
