#include "tarnel/browser/controller/TNMediaBrowser.h"

#include "tarnel/browser/TNMediaTreeHandler.h"
#include "tarnel/browser/view/TNMediaBrowserView.h"
#include "tarnel/conversion/TNConversionPlanner.h"
#include "tarnel/conversion/TNConversionSettingsHandler.h"
#include "qn/conversion/QNConversionDestinationView.h"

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

namespace drag {

BrowserItems::BrowserItems(CollectionID from, std::vector<long long> itemIds) : source(from), ids(std::move(itemIds)) {}

const BrowserItems* BrowserItems::from(const juce::var& description)
{
    return dynamic_cast<const BrowserItems*>(description.getDynamicObject());
}

} // namespace drag

MediaBrowser::MediaBrowser(MediaBrowserView& view, MainView& main, PlayerView& player, ConversionPlanner& plan,
                           ConversionSettingsHandler& handler, MediaBin& bin, media::Collection& viewItems,
                           media::Collection& convertItems, media::Collection& queueItems)
    : planner(plan), settingsHandler(handler), mediaBin(bin), viewCollection(viewItems),
      convertCollection(convertItems), queueCollection(queueItems), browserView(view), mainView(main),
      playerView(player)
{
    treeHandlers[0] = std::make_unique<MediaTreeHandler>(browserView.getTree(CollectionID::View), viewCollection);
    treeHandlers[1] = std::make_unique<MediaTreeHandler>(browserView.getTree(CollectionID::Convert), convertCollection);
    treeHandlers[2] = std::make_unique<MediaTreeHandler>(browserView.getTree(CollectionID::Queue), queueCollection);
}

MediaBrowser::~MediaBrowser() = default;

void MediaBrowser::removeSelection() {}
CollectionID MediaBrowser::getCurrentCollection() const { return browserView.getCurrentCollection(); }
void MediaBrowser::showCollection(CollectionID) {}
juce::PopupMenu MediaBrowser::createSortMenu(CollectionID id) { return getTreeHandler(id).createSortMenu(); }
void MediaBrowser::selectItems(const std::vector<long long>&, long long) {}

MediaTreeHandler& MediaBrowser::getTreeHandler(CollectionID id)
{
    const int index = static_cast<int>(id);
    return *treeHandlers[index == 1 || index == 2 ? static_cast<size_t>(index) : 0];
}

std::unique_ptr<MediaTreeItem> MediaBrowser::createConversionTreeItem(long long, std::weak_ptr<media::Item>) { return {}; }
std::unique_ptr<MediaItemView> MediaBrowser::createConversionItemView(long long, const juce::File&) { return {}; }
void MediaBrowser::addConversionDestinationView(long long, const std::string&, const Settings&, MediaItemView&) {}
std::unique_ptr<MediaTreeItem> MediaBrowser::createQueueTreeItem(long long, std::weak_ptr<media::Item>) { return {}; }
std::unique_ptr<MediaItemView> MediaBrowser::createQueueItemView(long long, std::weak_ptr<media::Item>) { return {}; }
void MediaBrowser::addConversionJobView(long long, MediaItemView&, const std::shared_ptr<qn::ConversionTracker>&) {}
zk::optional<juce::PopupMenu> MediaBrowser::createDestinationPopup(long long) { return {}; }
zk::optional<juce::PopupMenu> MediaBrowser::createJobPopup(long long) { return {}; }
void MediaBrowser::selectSimilarDestinations(long long) {}
void MediaBrowser::showJobState(qn::ConversionDestinationView&, const qn::ConversionTracker&, qn::ConversionTracker::State) {}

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
