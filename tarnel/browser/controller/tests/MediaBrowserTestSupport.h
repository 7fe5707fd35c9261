/*
 * Builds a complete media browser for each test from clips generated once per suite, and offers
 * helpers that drive it as a user would. SetUp creates the objects in dependency order, and
 * TearDown releases them in reverse while the media root still runs. importIntoView fills the bin,
 * convert turns the returned ids into destinations, and rowsOf and selectedStyle read back what
 * the rows show. Both driving helpers wait through until, because the trees catch up only as
 * messages are handled.
 */
#pragma once

// The browser controller over real parts: a library root on EGL, the media bin with items made by
// ffmpeg, the conversion model and planner, the settings handler, and the main view with its
// browser and player views. The test's thread is the message thread; it pumps the core library's
// message tasks between JUCE's messages.

#include "tarnel/browser/TNMediaTreeHandler.h"
#include "tarnel/browser/controller/TNMediaBrowser.h"
#include "tarnel/browser/tests/BrowserTestSupport.h"
#include "tarnel/browser/view/TNMediaBrowserView.h"
#include "tarnel/conversion/TNConversionPlanner.h"
#include "tarnel/conversion/TNConversionSettingsHandler.h"
#include "tarnel/media/tests/MediaRootTestSupport.h"
#include "tarnel/player/TNPlayerView.h"
#include "tarnel/shell/TNIconFont.h"
#include "tarnel/shell/window/TNMainView.h"

#include "qn/conversion/QNConversionDestinationView.h"
#include "qn/conversion/QNPresetManager.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/TemporaryFolder.h"
#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace browsertest {

class MediaBrowserTest : public mediatest::MediaRootTest
{
protected:
    using Ids = std::vector<long long>;

    static void SetUpTestSuite()
    {
        folder = qntest::makeTemporaryFolder("media-browser");
        // Reports success as a bool instead of asserting, so a missing or failing ffmpeg leads to
        // skipped tests; -nostdin keeps it off the test's terminal.
        const auto make = [](std::initializer_list<std::string> args) {
            return zk::testing::succeeds(zk::testing::command(zk::testing::words("ffmpeg -nostdin -v error -y"),
                                                              zk::testing::Argv(args)));
        };
        const std::string dir = folder.getFullPathName().toStdString();
        // The lavfi sources are synthetic, so no media has to be supplied: each movie is 0.5 s at
        // 10 frames a second, 5 frames, and the wav holds sound only. The chain stops at the first
        // failure, so ready means that all three exist.
        ready = folder.isDirectory() &&
                make({ "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.5", "-c:v", "mpeg4",
                       dir + "/first.mov" }) &&
                make({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.2", dir + "/second.wav" }) &&
                make({ "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.5", "-c:v", "mpeg4",
                       dir + "/third.mov" });
    }

    static void TearDownTestSuite() { folder.deleteRecursively(); }

    void SetUp() override
    {
        // Skipping returns from SetUp before anything is built, yet gtest still calls TearDown,
        // which therefore has to cope with null members.
        if (!ready)
            GTEST_SKIP() << "ffmpeg could not make the fixtures";
        mediatest::MediaRootTest::SetUp();
        // A fatal assertion in the base returns only from the base's SetUp, so it has to be
        // checked here before root is used.
        if (HasFatalFailure())
            return;
        // Named after the running test, and emptied first, so presets left by another run can't
        // leak in.
        output = folder.getChildFile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        output.deleteRecursively();
        output.createDirectory();
        // Making the pool's contexts leaves none current: the primary one is selected again.
        selector.reset();
        model = std::make_unique<qn::ConversionModel>(output.getChildFile("Presets").getFullPathName().toStdString());
        model->loadPresets();
        selector.emplace(*primary);
        bin = std::make_unique<tarnel::MediaBin>(*root->getVideoSourceManager());
        planner = std::make_unique<tarnel::ConversionPlanner>(*model, *bin);
        presetManager = std::make_unique<qn::PresetManager>([] { return juce::Point<int>(); });
        handler = std::make_unique<tarnel::ConversionSettingsHandler>(tarnel::getIconFont(), *planner, *model,
                                                                      *presetManager);
        showPlaylist = std::make_shared<zk::Param<bool>>("Show Playlist", true);
        mainView = std::make_unique<tarnel::MainView>(showPlaylist);
        mainView->setBounds(0, 0, 1280, 720);
        mainView->setLayout(tarnel::MainView::Player);
        // The flag is read only here, so a derived fixture must set it before SetUp runs, for
        // instance in its constructor.
        if (standaloneBrowserView)
            ownView = std::make_unique<tarnel::MediaBrowserView>();
        view().setBounds(0, 0, 320, 600);
        browser = std::make_unique<tarnel::MediaBrowser>(view(), *mainView, mainView->playerView, *planner, *handler,
                                                         *bin, bin->getViewCollection(), bin->getConvertCollection(),
                                                         bin->getQueueCollection());
    }

    void TearDown() override
    {
        browser.reset();
        ownView.reset();
        mainView.reset();
        handler.reset();
        presetManager.reset();
        // Messages still pending once the planner is gone are handled while the model and bin
        // exist.
        if (planner)
        {
            planner.reset();
            pump();
        }
        model.reset();
        bin.reset();
        pump();
        output.deleteRecursively();
        mediatest::MediaRootTest::TearDown();
    }

    tarnel::MediaBrowserView& view() { return ownView ? *ownView : mainView->mediaBrowserView; }
    tarnel::MediaTreeHandler& tree(tarnel::CollectionID id) { return browser->getTreeHandler(id); }

    // Root's tasks run on both sides of JUCE's messages, since handling those may post more. This
    // is one fixed round, not a wait for idle; use until for work that takes longer.
    void pump()
    {
        if (root)
            root->executeMessageTask();
        qntest::flushMessages();
        if (root)
            root->executeMessageTask();
    }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(60))
    {
        // Root's tasks run before every check, so done sees their effects. Unlike pump, this needs
        // a live root.
        return qntest::runLoopUntil(
            [&] {
                root->executeMessageTask();
                return done();
            },
            deadline);
    }

    // The files imported into View, loaded, with their rows in the View tree.
    Ids importIntoView(const std::vector<std::string>& names)
    {
        juce::Array<juce::File> files;
        for (const auto& name : names)
            files.add(folder.getChildFile(name));
        const Ids ids = bin->importFiles(tarnel::CollectionID::View, files, false);
        for (long long id : ids)
            bin->getViewCollection().get(id)->ensureLoaded();
        // Compares the whole tree with this call's ids, so it expects View to be empty beforehand:
        // after importing two files, a further call with one would wait for a count of 1.
        EXPECT_TRUE(until([&] { return view().viewTree.getNumItems() == static_cast<int>(ids.size()); }));
        return ids;
    }

    // Selects the View items and presses Convert; the new destination ids, once the Convert tab
    // shows and its rows are there.
    Ids convert(const Ids& items)
    {
        // The first item becomes the anchor, so items must not be empty.
        tree(tarnel::CollectionID::View).selectIds(items, items.front());
        Ids made;
        // Immediate delivery fills made during the signal below, so it can be read straight
        // afterwards. The delegate refers to locals and must be detached before they go.
        zk::Delegate<long long, long long> added([&](long long, long long id) { made.push_back(id); }, zk::TTM_IMMEDIATE);
        planner->destinationAdded.attachDelegate(&added);
        view().convertRequestedSignal();
        planner->destinationAdded.detachDelegate(&added);
        if (!made.empty())
        {
            EXPECT_TRUE(until([&] { return view().getCurrentCollection() == tarnel::CollectionID::Convert; }));
            // Counts items, not destinations: one clip converted twice is a single tree item
            // holding two destination rows.
            EXPECT_TRUE(until([&] {
                return view().convertTree.getNumItems() == static_cast<int>(bin->getConvertCollection().size());
            }));
        }
        return made;
    }

    // Looks only at direct children, in child order, and gives an empty list when the item has no
    // inner list. The pointers are borrowed from the view, so fetch them again after rows change.
    static std::vector<qn::ConversionDestinationView*> rowsOf(MediaItemView& itemView)
    {
        std::vector<qn::ConversionDestinationView*> rows;
        if (qn::FlexList* list = itemView.findInnerList())
            for (int i = 0; i < list->getNumChildComponents(); ++i)
                if (auto* row = dynamic_cast<qn::ConversionDestinationView*>(list->getChildComponent(i)))
                    rows.push_back(row);
        return rows;
    }

    static int selectedStyle(const qn::ConversionDestinationView& row)
    {
        // -1 means the style is not set. Zero is not "off": in the window test the selected row
        // reads 0 and the unselected one beside it 2.
        return qn::readStyle<int>(row, ::style::selected::id).value_or(-1);
    }

    // Shared by all tests of a suite, so they should treat the clips as read-only and write to
    // output instead.
    static inline juce::File folder;
    static inline bool ready = false;
    juce::File output;
    std::unique_ptr<qn::ConversionModel> model;
    std::unique_ptr<tarnel::MediaBin> bin;
    std::unique_ptr<tarnel::ConversionPlanner> planner;
    std::unique_ptr<qn::PresetManager> presetManager;
    std::unique_ptr<tarnel::ConversionSettingsHandler> handler;
    std::shared_ptr<zk::Param<bool>> showPlaylist;
    std::unique_ptr<tarnel::MainView> mainView;
    // A browser column of its own, outside the main view's layout (for windows of the test's size).
    bool standaloneBrowserView = false;
    std::unique_ptr<tarnel::MediaBrowserView> ownView;
    std::unique_ptr<tarnel::MediaBrowser> browser;
    // Constructed with the fixture, before SetUp, and destroyed after TearDown, so it spans both.
    LogCapture log;
};

} // namespace browsertest
