/*
 * Feeds a download link to the popup controller and checks how choices in the folder, resolution
 * and format boxes reach its footage data. A loopback server supplies the options for the link,
 * and a callback with a preset result takes the place of the folder dialog. Some box changes
 * arrive later, so the tests run the message queue before they read texts and ids back.
 */
#include "tarnel/browser/tests/FootageServerSupport.h"

#include "tarnel/browser/TNDownloadPopupController.h"
#include "qn/widgets/tests/JuceLoop.h"

// The loopback server is tests/data/footage_server.py (ZK_TEST_DATA_DIR).

namespace {

using footagetest::body;
using footagetest::FootageServer;

// There is one row per encoding: ffo_id 7 comes twice, as MOV and as MP4, and ffo_id 3 once, so
// three rows describe two resolutions.
const char* const twoOptions = R"([
  {"supplier": "s", "name": "Clouds", "ffo_id": 7, "format_short": "HD", "encoding": "MOV", "ffi_id": 70},
  {"ffo_id": 7, "format_short": "HD", "encoding": "MP4", "ffi_id": 71},
  {"ffo_id": 3, "format_short": "SD", "encoding": "MOV", "ffi_id": 30}
])";

class FootageChoicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<FootageServer>(std::map<std::string, juce::var>{
            { "/api.php?endpoint=footage&f_id=12", body(twoOptions) }, { "*", body("[]") } });
        // The skip leaves SetUp at once and the test body does not run, but GoogleTest still calls
        // TearDown.
        if (!server->ready())
            GTEST_SKIP() << "python3 cannot start the loopback server here";
        const std::string base = server->base();
        tarnel::setFootageEndpoints({ base + "/api.php?endpoint=footage", base + "/api.php?endpoint=filenames",
                                      base + "/gfx/footage/", base + "/shop/download.php" });
        observer.when(popup.onFolderChosen).call([this](int id) { folderIds.push_back(id); });
        controller.chooseFolder = [this]() -> std::optional<juce::File> {
            ++chooserRuns;
            return chosen;
        };
    }

    // The endpoints are set through a free function and outlive the fixture, so they are reset
    // here to keep this server's address from reaching a later test.
    void TearDown() override { tarnel::setFootageEndpoints({}); }

    // The boxes tell their changes asynchronously.
    void settle() { qntest::flushMessages(); }

    std::unique_ptr<FootageServer> server;
    tarnel::DownloadPopup popup;
    // Takes popup in its initializer, so it must be declared after it; members are built in this
    // order and destroyed in reverse.
    tarnel::DownloadPopupController controller{ popup };
    // While empty, the chooser acts as if it had been cancelled. A test that wants a folder sets
    // this before it selects the folder entry.
    std::optional<juce::File> chosen;
    int chooserRuns = 0;
    std::vector<int> folderIds;
    zk::Observer<FootageChoicesTest> observer{ this };
    // The f_id must match the one in the path SetUp serves, or the link would not get the options
    // above.
    const juce::String link = "kestrova:download?f_id=12&ffo_id=7&php_sessid=abc";
};

TEST_F(FootageChoicesTest, BrowseCancelledReturnsToDownloads)
{
    ASSERT_TRUE(controller.handleDownloadLink(link)) << controller.getLastError();
    settle();
    EXPECT_EQ(popup.folderBox.getText(), "Downloads");
    folderIds.clear();
    // Id 2 is the entry that runs the chooser. With a synchronous notification it runs inside this
    // call, so the count can be checked before settle().
    popup.folderBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(chooserRuns, 1);
    settle();
    EXPECT_EQ(popup.folderBox.getSelectedId(), 1);
    EXPECT_EQ(popup.folderBox.getText(), "Downloads");
    EXPECT_TRUE(controller.getFootageData().useDefaultFolder);
    EXPECT_EQ(controller.getFootageData().getDownloadFolder(),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Downloads"));
}

TEST_F(FootageChoicesTest, ChosenFolderShowsItsPathAndStaysForTheNextLink)
{
    const juce::File folder = qntest::makeTemporaryFolder("footage-target");
    chosen = folder;
    ASSERT_TRUE(controller.handleDownloadLink(link));
    settle();
    // Drops ids reported while the link was being loaded, so that back() below belongs to the
    // choice made next.
    folderIds.clear();
    popup.folderBox.setSelectedId(2, juce::sendNotificationSync);
    settle();
    EXPECT_EQ(popup.folderBox.getText(), folder.getFullPathName());
    ASSERT_FALSE(folderIds.empty());
    EXPECT_EQ(folderIds.back(), 0); // the path is no item
    EXPECT_FALSE(controller.getFootageData().useDefaultFolder);
    EXPECT_EQ(controller.getFootageData().getDownloadFolder(), folder);

    // Resolution and format choices count from 1.
    popup.resolutionBox.setSelectedId(2, juce::sendNotificationSync);
    popup.formatBox.setSelectedId(2, juce::sendNotificationSync);
    // The stored indexes count from 0, so box id 2 becomes index 1.
    EXPECT_EQ(controller.getFootageData().resolutionIndex, 1);
    EXPECT_EQ(controller.getFootageData().formatIndex, 1);

    // The next link keeps the folder, and starts again at the first resolution and format.
    ASSERT_TRUE(controller.handleDownloadLink(link));
    settle();
    EXPECT_EQ(popup.folderBox.getText(), folder.getFullPathName());
    EXPECT_FALSE(controller.getFootageData().useDefaultFolder);
    EXPECT_EQ(controller.getFootageData().customFolder, folder.getFullPathName());
    EXPECT_EQ(controller.getFootageData().resolutionIndex, 0);
    // Still one run: carrying the folder over to the next link must not open the chooser again.
    EXPECT_EQ(chooserRuns, 1);
    folder.deleteRecursively();
}

} // namespace
