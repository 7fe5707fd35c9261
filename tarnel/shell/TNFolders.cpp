#include "tarnel/shell/TNFolders.h"

#include "qn/app/QNXdgFolders.h"
#include "tarnel/shell/TNProductName.h"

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

// The same path, nothing made: for a folder that is only named.
juce::String productFolderNamedIn(const juce::File& supportFolder)
{
    if (supportFolder.exists() && !supportFolder.isDirectory())
        return supportFolder.getFullPathName();
    return supportFolder.getChildFile(kProductName).getFullPathName();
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
    // A new account has no documents folder yet: made first, so the first answer is the
    // product's folder like every later one.
    juce::File folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    createFolderIfMissing(folder);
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
    // Only logged: asking for it makes nothing (run as root, every start made an empty folder in
    // the system's data root). Whoever writes there makes it first.
    return productFolderNamedIn(getCommonDataRoot());
}

juce::String getUserDataFolder()
{
    return productFolderIn(qn::xdgDataHome());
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
