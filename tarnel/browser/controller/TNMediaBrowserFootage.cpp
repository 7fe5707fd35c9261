// The browser's footage downloads: a task per record shown in the Queue tab, one transferring at
// a time, its state on the record's item view, a row per file, the finished files as media items.
#include "tarnel/browser/controller/TNMediaBrowser.h"

#include "tarnel/browser/TNMediaTreeHandler.h"
#include "tarnel/browser/controller/TNBrowserRows.h"
#include "tarnel/browser/view/TNMediaBrowserView.h"

#include "qn/widgets/QNPopupMenuBuilding.h"

#include "core/ZKLogger.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tarnel {

namespace {

using rows::BrowserRow;

// The row of one file of a record: what it shows and what its finished file became.
class FootageFileRow : public BrowserRow
{
public:
    FootageFileRow(const juce::String& name, std::shared_ptr<const FootageData> copy, int fileIndex)
        : BrowserRow(name.toStdString()), fileName(name), record(std::move(copy)), index(fileIndex)
    {
    }

    const juce::String fileName;
    // The task's copy: the lookups at click time need its folder and names only.
    const std::shared_ptr<const FootageData> record;
    const int index;
    // Set once the finished file has its media item (a repeated "done" report adds nothing).
    std::shared_ptr<media::Item> item;
};

juce::String relativePathOf(const FootageData& record, int index)
{
    return record.getDownloadName() + "/" + record.fileNames[index];
}

bool isRegularFile(const juce::File& file)
{
    struct stat info;
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

bool endsDownload(DownloadTask::State state)
{
    return state == DownloadTask::NotAuthorised || state == DownloadTask::NoSpaceLeft || state == DownloadTask::Error;
}

} // namespace

DownloadTask* MediaBrowser::findDownload(long long footageId) const
{
    const auto it = downloads.find(footageId);
    return it == downloads.end() ? nullptr : it->second.get();
}

bool MediaBrowser::hasDownload(long long footageId) const
{
    return downloads.count(footageId) != 0;
}

std::unique_ptr<MediaTreeItem> MediaBrowser::createFootageTreeItem(long long footageId, std::weak_ptr<FootageData> record)
{
    const std::shared_ptr<FootageData> held = record.lock();
    if (!held)
        return {};
    auto made = std::make_unique<MediaTreeItem>(held);
    auto token = made->viewFactory.set([this, footageId, record] { return createFootageItemView(footageId, record); });
    rememberTreeItem(*made, std::move(token));
    return made;
}

void MediaBrowser::watchDownload(long long footageId, DownloadTask& task)
{
    DownloadTask* const watched = &task;
    // The task reports on its workers; what is kept and started here runs on the message thread,
    // for the task still under its id (a delivery queued before a cancel finds it gone).
    connections.when(task.state.valueChanged).call([this, footageId, watched](DownloadTask::State state) {
        if (findDownload(footageId) != watched)
            return;
        updateQueueCaption({});
        if (state == DownloadTask::Done || state == DownloadTask::NoSpaceLeft || state == DownloadTask::Error)
            startNextDownload();
    }).onThread(zk::TTM_MESSAGE);
    connections.when(task.progress.valueChanged).call([this, footageId, watched](float value) {
        if (findDownload(footageId) == watched)
            downloadShown[footageId].progress = value;
    }).onThread(zk::TTM_MESSAGE);
    connections.when(task.transferText.valueChanged).call([this, footageId, watched](juce::String text) {
        if (findDownload(footageId) == watched)
            downloadShown[footageId].transferText = text;
    }).onThread(zk::TTM_MESSAGE);
    connections.when(task.statusText.valueChanged).call([this, footageId, watched](juce::String text) {
        if (findDownload(footageId) == watched)
            downloadShown[footageId].statusText = text;
    }).onThread(zk::TTM_MESSAGE);
}

std::unique_ptr<MediaItemView> MediaBrowser::createFootageItemView(long long footageId, std::weak_ptr<FootageData> record)
{
    const std::shared_ptr<FootageData> held = record.lock();
    if (!held)
        return {};
    auto view = std::make_unique<MediaItemView>();
    MediaItemView* const shown = view.get();

    DownloadTask* task = findDownload(footageId);
    const bool made = task == nullptr;
    // A cancelled record may be shown once more before its removal reaches the tree: it gets no
    // new task.
    if (made && !mediaBin.getDownloadCollection()->contains(footageId))
        return view;
    if (made)
    {
        auto owned = std::make_unique<DownloadTask>(*held);
        task = owned.get();
        downloads[footageId] = std::move(owned);
        downloadShown[footageId] = DownloadShown();
        watchDownload(footageId, *task);
    }

    const FootageData copy = task->getFootageData();
    for (int i = 0; i < copy.fileNames.size(); ++i)
    {
        if (made)
            footageFileSelection.registerId(relativePathOf(copy, i));
        createFootageSubItemView(i, footageId, *shown);
    }

    // The view may stay in its tree after the browser goes, and the task may go before the view.
    const std::weak_ptr<bool> token = alive;
    DownloadTask* const watched = task;
    const auto current = [this, token, footageId, watched] {
        const auto held = token.lock();
        return held && *held && findDownload(footageId) == watched;
    };
    shown->observer.when(task->state.valueChanged).call([this, current, shown, watched](DownloadTask::State state) {
        if (current())
            showDownloadState(*shown, *watched, state);
    }).onThread(zk::TTM_MESSAGE);
    shown->observer.when(task->progress.valueChanged).call([current, shown](float value) {
        if (current())
            shown->setProgress(value);
    }).onThread(zk::TTM_MESSAGE);
    shown->observer.when(task->transferText.valueChanged).call([current, shown](juce::String text) {
        if (current())
            shown->setAudioText(text);
    }).onThread(zk::TTM_MESSAGE);
    shown->observer.when(task->statusText.valueChanged).call([current, shown](juce::String text) {
        if (current())
            shown->setResolutionText(text);
    }).onThread(zk::TTM_MESSAGE);
    // Shown after subscribing: a change in between still arrives.
    shown->setFootageStyle(true);
    shown->showProgressBadge(true);
    showDownloadState(*shown, *task, task->getState());
    const DownloadShown& last = downloadShown[footageId];
    shown->setProgress(last.progress);
    shown->setAudioText(last.transferText);
    shown->setResolutionText(last.statusText);

    // Later on the message loop: the cancel removes the row whose button is still reporting.
    connections.when(shown->removeClicked).call([this, footageId] { cancelDownload(footageId); }).onThread(zk::TTM_MESSAGE);

    startNextDownload();
    return view;
}

void MediaBrowser::createFootageSubItemView(int index, long long footageId, MediaItemView& itemView)
{
    DownloadTask* const task = findDownload(footageId);
    if (!task)
        return;
    auto record = std::make_shared<const FootageData>(task->getFootageData());
    if (index < 0 || index >= record->fileNames.size())
        return;
    const juce::String fileName = record->fileNames[index];
    const juce::String path = relativePathOf(*record, index);

    auto row = std::make_shared<FootageFileRow>(fileName, record, index);
    FootageFileRow* const shown = row.get();
    row->setLayoutMode(true);
    rows::bindSelectedStyle(*row, footageFileSelection.registerId(path));

    // The file is looked up at the click: it may appear (or go) after the row is made.
    row->rowConnections.when(row->revealClicked).call([record, index] {
        revealInFinder(findDownloadedFile(*record, index));
    });
    row->rowConnections.when(row->openClicked).call([record, index] {
        openInPerformanceApp(findDownloadedFile(*record, index));
    });

    const std::weak_ptr<bool> token = alive;
    DownloadTask* const watched = task;
    // The archive jobs report on workers: the rows, the media bin and the import want the
    // message thread.
    row->rowConnections.when(task->fileStatus).call(
        [this, token, watched, shown, index, footageId](juce::String name, DownloadTask::FileStatus status) {
            const auto held = token.lock();
            if (held && *held && findDownload(footageId) == watched)
                showFileStatus(*shown, index, footageId, name, status);
        }).onThread(zk::TTM_MESSAGE);
    // Shown after subscribing: a report in between still arrives.
    showFileStatus(*row, index, footageId, fileName, task->getFileStatus(fileName));

    row->setIcon(rows::rowIcon());
    rows::addRow(itemView, std::move(row));
}

void MediaBrowser::showDownloadState(MediaItemView& itemView, DownloadTask&, DownloadTask::State state)
{
    switch (state)
    {
    case DownloadTask::Pending:
        itemView.setStatusText("Pending", false);
        itemView.showProgressBadge(false);
        break;
    case DownloadTask::Downloading:
        itemView.setStatusText("Downloading", false);
        itemView.showProgressBadge(true);
        break;
    case DownloadTask::Unzipping:
        itemView.setStatusText("Unzipping", false);
        itemView.showProgressBadge(true);
        break;
    case DownloadTask::Done:
        itemView.setStatusText("Done", false);
        itemView.showProgressBadge(false);
        break;
    case DownloadTask::NotAuthorised:
        itemView.setStatusText("Not Authorised", true);
        itemView.showProgressBadge(false);
        break;
    case DownloadTask::NoSpaceLeft:
        itemView.setStatusText("No space left", true);
        itemView.showProgressBadge(false);
        break;
    case DownloadTask::ConnectionLost:
        itemView.setStatusText("Connection Lost", true);
        itemView.showProgressBadge(false);
        break;
    case DownloadTask::Error:
        itemView.setStatusText("Error", true);
        itemView.showProgressBadge(false);
        break;
    default: return;
    }
    if (endsDownload(state))
    {
        itemView.setResolutionText({});
        itemView.clearSubViews();
        itemView.updateDesiredSize();
    }
}

void MediaBrowser::showFileStatus(qn::ConversionDestinationView& row, int index, long long footageId,
                                  const juce::String& fileName, DownloadTask::FileStatus status)
{
    auto* const fileRow = dynamic_cast<FootageFileRow*>(&row);
    if (!fileRow || fileRow->index != index || fileName != fileRow->fileName)
        return;
    const FootageData& record = *fileRow->record;
    switch (status.state)
    {
    case DownloadTask::FileState::Pending: row.showProgress("Pending", status.progress); break;
    case DownloadTask::FileState::Unzipping: row.showProgress("Unzipping", status.progress); break;
    case DownloadTask::FileState::Done: {
        const juce::File file = findDownloadedFile(record, index);
        row.showDescription(record.getSelectedEncoding().name.toStdString(), std::string("Done"));
        row.setHighlighted(true);
        // A finished file that is not there has nothing to import or play: its row says Done and
        // a later report looks again.
        if (fileRow->item || file == juce::File())
            break;
        const FootageDataCollection::Record stored = mediaBin.getDownloadCollection()->get(footageId);
        std::shared_ptr<media::Item> item;
        if (stored)
            for (const auto& each : stored->items)
                if (each && each->getFile() == file)
                {
                    item = each;
                    break;
                }
        if (item)
            row.setThumbnail(item->getThumbnail());
        else
        {
            item = mediaBin.getImporter().import(file);
            if (!item)
                break;
            if (stored)
                stored->items.add(item);
        }
        fileRow->item = item;
        FootageFileRow* const shown = fileRow;
        fileRow->rowConnections.when(item->fullThumbnailChanged).call([shown](const juce::Image& image) {
            shown->setThumbnail(image);
            shown->repaint();
        }).onThread(zk::TTM_MESSAGE);
        const juce::String path = relativePathOf(record, index);
        const std::weak_ptr<media::Item> weakItem = item;
        connections.when(row.mouseActions).call([this, path, weakItem, file](const qn::MouseAction& action) {
            onFileRowMouse(path, weakItem, file, action);
        });
        break;
    }
    default: return;
    }
    row.repaint();
}

void MediaBrowser::onFileRowMouse(const juce::String& path, const std::weak_ptr<media::Item>& item,
                                  const juce::File& file, const qn::MouseAction& action)
{
    footageFileSelection.apply(path, action.getSelectionMode());
    if (action.type != qn::MouseAction::Down)
        return;
    if (action.isPopupMenu())
    {
        if (auto menu = createFootagePopup(file))
            menu->showMenuAsync(juce::PopupMenu::Options());
        return;
    }
    if (const auto held = item.lock())
        footageItemSelected(held);
}

zk::optional<juce::PopupMenu> MediaBrowser::createFootagePopup(const juce::File& file)
{
    qn::popup::Button reveal("Show in Finder", [file] { revealInFinder(file); });
    reveal.enabled(file != juce::File());
    return qn::popup::createPopupMenu(reveal);
}

bool MediaBrowser::isTransferring() const
{
    for (const auto& [id, task] : downloads)
    {
        if (!task)
            continue;
        const DownloadTask::State state = task->getState();
        // A lost connection is retried by the task itself; the one started last reads Pending
        // until its first answer.
        if (state == DownloadTask::Downloading || state == DownloadTask::ConnectionLost ||
            (state == DownloadTask::Pending && startedDownload == zk::optional<long long>(id)))
            return true;
    }
    return false;
}

void MediaBrowser::startNextDownload()
{
    // Counted also while another transfers: a record shown or cancelled then changes the caption.
    updateQueueCaption({});
    if (isTransferring())
        return;
    for (const auto& [id, task] : downloads)
        if (task && !task->isStopped() && task->getState() == DownloadTask::Pending)
        {
            zk::logPrint(zk::INFO, "MEDIABROWSER - Download started: %lld", id);
            startedDownload = zk::optional<long long>(id);
            task->run();
            return;
        }
}

void MediaBrowser::cancelDownload(long long footageId)
{
    const auto it = downloads.find(footageId);
    if (it == downloads.end() || !it->second || it->second->isStopped())
        return;
    DownloadTask& task = *it->second;
    task.stop();
    const FootageData record = task.getFootageData();
    std::vector<juce::String> paths;
    for (int i = 0; i < record.fileNames.size(); ++i)
        paths.push_back(relativePathOf(record, i));
    footageFileSelection.forget(paths);
    downloads.erase(footageId);
    downloadShown.erase(footageId);
    if (startedDownload == zk::optional<long long>(footageId))
        startedDownload = zk::optional<long long>();
    connections.clean();
    mediaBin.getDownloadCollection()->remove(footageId, true);
    startNextDownload();
}

juce::File MediaBrowser::findDownloadedFile(const FootageData& record, int index)
{
    if (index < 0 || index >= record.fileNames.size())
        return {};
    const juce::String name = record.fileNames[index];
    if (name.isEmpty())
        return {};
    const juce::File folder = record.getDownloadFolder().getChildFile(record.getDownloadName());
    if (!folder.isDirectory())
        return {};
    auto files = folder.findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    // The listing order is the file system's: the first by name.
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    for (const auto& file : files)
        if (file.getFileNameWithoutExtension() == name && isRegularFile(file))
            return file;
    return {};
}

} // namespace tarnel
