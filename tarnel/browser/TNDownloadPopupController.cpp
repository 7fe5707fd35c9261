/*
 * Takes a download link through to a filled dialog and keeps the choices made there in a record.
 * handleDownloadLink parses the link into a fresh record, queryFootage completes it over HTTP, and
 * only then are the dialog filled and the kept record replaced. Only the footage query can fail
 * the link once it is parsed; a missing picture or missing file names do not. The dialog's signals
 * then change the kept record, so the dialog must outlive the controller.
 */
#include "tarnel/browser/TNDownloadPopupController.h"

#include "qn/update/QNHttpTransfer.h"

#include "core/ZKLogger.h"

namespace tarnel {

namespace {

// The settings are read anew for each request; the caller sets only the address and the largest
// answer it accepts.
qn::HttpTransfer::Request makeRequest(const std::string& url, size_t maxBytes)
{
    const FootageTransferSettings settings = getFootageTransferSettings();
    qn::HttpTransfer::Request request;
    request.url = url;
    request.maxBytes = maxBytes;
    request.maxRedirects = 5;
    request.connectTimeout = settings.connectTimeout;
    request.stallTimeout = settings.stallTimeout;
    request.totalTimeout = settings.totalTimeout;
    request.extraCertificates = settings.extraCertificates;
    return request;
}

} // namespace

DownloadPopupController::DownloadPopupController(DownloadPopup& dialog) : popup(dialog)
{
    observer.when(popup.onFolderChosen).callMember(&DownloadPopupController::folderChosen);
    observer.when(popup.onResolutionChosen).callMember(&DownloadPopupController::resolutionChosen);
    observer.when(popup.onFormatChosen).callMember(&DownloadPopupController::formatChosen);
}

DownloadPopupController::~DownloadPopupController() = default;

bool DownloadPopupController::handleDownloadLink(const juce::String& link)
{
    lastError.clear();
    FootageData fresh;
    if (!parseDownloadLink(link, fresh))
    {
        lastError = "the link's session holds characters a session never has";
        zk::logPrint(zk::WARNING, "FOOTAGE - Download link refused: %s.", lastError.c_str());
        return false;
    }
    if (!queryFootage(fresh))
    {
        zk::logPrint(zk::WARNING, "FOOTAGE - Footage query failed: %s.", lastError.c_str());
        return false;
    }
    popup.setFootageData(fresh);
    // A custom folder is the user's choice and not part of the link, so it carries over to the
    // next footage. This must follow setFootageData, which selects "Downloads".
    if (!record.useDefaultFolder)
    {
        fresh.useDefaultFolder = false;
        fresh.customFolder = record.customFolder;
        popup.setFolder(fresh.customFolder);
    }
    // The boxes were just set to their first entries, and the indices match that. The boxes'
    // change messages arrive after this method has returned, and so act on the new record.
    fresh.resolutionIndex = 0;
    fresh.formatIndex = 0;
    record = fresh;
    return true;
}

bool DownloadPopupController::queryFootage(FootageData& fresh)
{
    const std::string endpoint = getFootageEndpoints().footage;
    if (endpoint.empty())
    {
        lastError = "no footage address is set";
        return false;
    }
    // The id is appended with "&", so the configured address must already contain a query: id 42
    // adds "&f_id=42".
    auto request = makeRequest(endpoint + "&f_id=" + std::to_string(fresh.footageId), maxAnswerBytes);
    // The session goes into the header as it stands, so it must have passed parseDownloadLink.
    request.headers.push_back("Cookie: PHPSESSID=" + fresh.sessionId.toStdString());
    const auto response = qn::HttpTransfer::perform(request);
    if (!response.ok)
    {
        lastError = response.error;
        return false;
    }
    // A readable answer with no elements still returns true, with neither picture nor file names
    // requested.
    int elements = 0;
    if (!readFootageAnswer(response.body, fresh, &elements))
    {
        lastError = "the footage answer is no JSON array (or nests too deep)";
        return false;
    }
    // The first element named the footage: its picture and file names.
    if (elements > 0)
    {
        loadThumbnail(fresh);
        queryFileNames(fresh);
    }
    return true;
}

// Clears both pictures first, so an early return leaves them empty. Without an image address it
// returns silently; the other early returns log a warning.
void DownloadPopupController::loadThumbnail(FootageData& fresh)
{
    fresh.image = {};
    fresh.banner = {};
    if (getFootageEndpoints().imageBase.empty())
        return;
    const std::string url = getThumbnailUrl(fresh);
    if (url.empty())
    {
        zk::logPrint(zk::WARNING, "FOOTAGE - Footage picture not loaded: the supplier or the name is no path segment.");
        return;
    }
    const auto response = qn::HttpTransfer::perform(makeRequest(url, maxPictureBytes));
    if (!response.ok)
    {
        zk::logPrint(zk::WARNING, "FOOTAGE - Footage picture not loaded: %s.", response.error.c_str());
        return;
    }
    const juce::Image picture = decodeFootagePicture(response.body.data(), response.body.size());
    fresh.banner = centreCrop(picture, 343, 94);
    // This is the size DownloadPopup::resized gives the picture at the desired size; the banner is
    // a separate cut that the dialog does not show.
    fresh.image = centreCrop(picture, 288, 177);
}

// Unlike the footage query, this sends no session cookie, and a failure leaves the list empty.
void DownloadPopupController::queryFileNames(FootageData& fresh)
{
    fresh.fileNames.clear();
    const std::string endpoint = getFootageEndpoints().filenames;
    if (endpoint.empty())
        return;
    const auto response =
        qn::HttpTransfer::perform(makeRequest(endpoint + "&f_id=" + std::to_string(fresh.footageId), maxAnswerBytes));
    if (!response.ok)
    {
        zk::logPrint(zk::WARNING, "FOOTAGE - File names not loaded: %s.", response.error.c_str());
        return;
    }
    readFileNamesAnswer(response.body, fresh.fileNames);
}

// Id 1 is "Downloads" and 2 is "Browse...". The 0 that follows DownloadPopup::setFolder matches
// neither, so showing a chosen path changes nothing here.
void DownloadPopupController::folderChosen(int id)
{
    if (id == 1)
    {
        record.useDefaultFolder = true;
    }
    else if (id == 2)
    {
        record.useDefaultFolder = false;
        browseForFolder();
    }
}

void DownloadPopupController::browseForFolder()
{
    std::optional<juce::File> chosen;
    if (chooseFolder)
    {
        chosen = chooseFolder();
    }
    else
    {
        juce::FileChooser chooser("Please select the Folder", juce::File(), "*", true, false);
        if (chooser.browseForDirectory())
            chosen = chooser.getResult();
    }
    // An empty optional and an empty file both count as cancelled.
    if (chosen && *chosen != juce::File())
    {
        popup.setFolder(chosen->getFullPathName());
        record.customFolder = chosen->getFullPathName();
        return;
    }
    // Set directly, because the box's own message comes only later. A cancel returns to the
    // default even if a custom folder was in use before.
    record.useDefaultFolder = true;
    popup.selectDefaultFolder();
}

void DownloadPopupController::resolutionChosen(int id)
{
    // Item ids count from 1 and indices from 0, so id 3 selects index 2.
    record.resolutionIndex = id - 1;
}

void DownloadPopupController::formatChosen(int id)
{
    record.formatIndex = id - 1;
}

} // namespace tarnel
