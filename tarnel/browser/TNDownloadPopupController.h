#pragma once

#include "tarnel/browser/TNDownloadPopup.h"
#include "tarnel/browser/TNFootageData.h"
#include "tarnel/browser/TNFootageWebApi.h"

#include "core/signals/ZKObserver.h"
#include "core/signals/ZKStrategy.h"

#include <optional>
#include <string>

namespace tarnel {

// Turns a download link into a footage record: asks the footage web API what the footage is,
// fetches its picture and file names, fills the download dialog and keeps the user's choices.
// The requests run one after another on the message thread, each bounded by the transfer
// settings' time-outs. Neither the link nor the session is logged.
class DownloadPopupController
{
public:
    explicit DownloadPopupController(DownloadPopup& popup);
    ~DownloadPopupController();

    // True when the footage query succeeded; the dialog is filled then. A failed link keeps the
    // record as it was.
    bool handleDownloadLink(const juce::String& link);
    const FootageData getFootageData() const { return record; }
    // Why the last link failed, for tests and the log; empty after a success.
    const std::string& getLastError() const { return lastError; }

    void folderChosen(int id);
    void resolutionChosen(int id);
    void formatChosen(int id);

    // The folder chooser; unset, JUCE's native chooser runs modally. Empty: cancelled.
    zk::Strategy<std::optional<juce::File>()> chooseFolder;

private:
    bool queryFootage(FootageData& fresh);
    void loadThumbnail(FootageData& fresh);
    void queryFileNames(FootageData& fresh);
    void browseForFolder();

    DownloadPopup& popup;
    FootageData record;
    std::string lastError;
    zk::Observer<DownloadPopupController> observer{ this };
};

} // namespace tarnel
