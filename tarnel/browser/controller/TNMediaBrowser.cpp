#include "tarnel/browser/controller/TNMediaBrowser.h"

#include "core/ZKLogger.h"

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

std::mutex& applicationsLock()
{
    static std::mutex lock;
    return lock;
}

juce::File& applicationsFolder()
{
    static juce::File folder;
    return folder;
}

bool isExecutableFile(const juce::File& file)
{
    struct stat info;
    const std::string path = file.getFullPathName().toStdString();
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

juce::File firstExecutable(const juce::File& folder, const juce::String& wildcard)
{
    if (!folder.isDirectory())
        return {};
    auto entries = folder.findChildFiles(juce::File::findFilesAndDirectories, false, wildcard,
                                         juce::File::FollowSymlinks::yes);
    // The listing order is the file system's: take them by name.
    std::sort(entries.begin(), entries.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    for (const auto& entry : entries)
        if (isExecutableFile(entry))
            return entry;
    return {};
}

} // namespace

void MediaBrowser::setApplicationsFolder(const juce::File& folder)
{
    std::lock_guard<std::mutex> guard(applicationsLock());
    applicationsFolder() = folder;
}

juce::File MediaBrowser::getApplicationsFolder()
{
    std::lock_guard<std::mutex> guard(applicationsLock());
    return applicationsFolder();
}

juce::File MediaBrowser::findPerformanceApp()
{
    const juce::File root = getApplicationsFolder();
    if (root == juce::File())
        return {};
    juce::File app = firstExecutable(root.getChildFile("Kestrova Morvik"), "Morvik.*");
    if (app == juce::File())
        app = firstExecutable(root.getChildFile("Kestrova Selvane"), "Selvane.*");
    return app;
}

qn::LaunchResult MediaBrowser::openInPerformanceApp(const juce::File& file)
{
    const juce::File app = findPerformanceApp();
    if (app == juce::File())
        return { false, "no performance application found" };
    const std::string path = file == juce::File() ? std::string() : file.getFullPathName().toStdString();
    const qn::LaunchResult result = qn::launch({ app.getFullPathName().toStdString(), path });
    if (!result.started)
        zk::logPrint(zk::WARNING, "MEDIABROWSER - Cannot open the file in %s: %s",
                     app.getFileName().toRawUTF8(), result.error.c_str());
    return result;
}

qn::LaunchResult MediaBrowser::revealInFinder(const juce::File& file)
{
    const juce::File folder = file.getParentDirectory();
    const qn::LaunchResult result = qn::launch({ "xdg-open", folder.getFullPathName().toStdString() });
    if (!result.started)
        zk::logPrint(zk::WARNING, "MEDIABROWSER - Cannot show the file's folder: %s", result.error.c_str());
    return result;
}

} // namespace tarnel
