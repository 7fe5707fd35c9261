// The browser's footage downloads against the loopback shop: one transfer at a time and how each
// end shows, the Queue caption with jobs and downloads, the item view's remove button, finished
// files as media items with their clicks and menu, and how a finished file is found.
// The support header finds the loopback server through ZK_SOURCE_DIR.
#include "tarnel/browser/controller/tests/FootageDownloadsTestSupport.h"

#include "qn/app/QNProcessLauncher.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace footagebrowsertest;
using browsertest::mouse;
using downloadtest::fileAnswer;
using downloadtest::redirect;
using qn::MouseAction;

bool isFinal(Task::State state)
{
    return downloadtest::isFinal(state);
}

// Pixels of the error red the item view draws its own status in.
int redPixels(juce::Component& component)
{
    if (component.getWidth() <= 0 || component.getHeight() <= 0)
        return -1;
    const juce::Image image = component.createComponentSnapshot(component.getLocalBounds());
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const juce::Colour c = image.getPixelAt(x, y);
            count += c.getRed() > 180 && c.getGreen() < 80 && c.getBlue() < 80;
        }
    return count;
}

std::vector<std::pair<std::string, bool>> entries(const juce::PopupMenu& menu)
{
    std::vector<std::pair<std::string, bool>> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        out.emplace_back(it.getItem().isSeparator ? "-" : it.getItem().text.toStdString(), it.getItem().isEnabled);
    return out;
}

class FootageDownloadsTest : public footagebrowsertest::FootageDownloadsTest
{
protected:
    void TearDown() override
    {
        qn::processLauncher().reset();
        footagebrowsertest::FootageDownloadsTest::TearDown();
    }

    // Whether the server was asked for anything of the option.
    bool requested(int option) const
    {
        const std::string key = "ffo_id=" + std::to_string(option) + "&";
        for (const auto& request : server->requests())
            if (request.line.find(key) != std::string::npos)
                return true;
        return false;
    }
};

// Two records shown one after the other: the second waits, Pending and unasked for, while the
// first transfers (also while it retries a lost connection), and starts once the first ends with
// Done, NoSpaceLeft or Error or is cancelled; NotAuthorised starts nothing. Each end shows as its
// text, in red when it stands alone, and the ends that stop the download drop the file rows.
TEST_F(FootageDownloadsTest, ASecondDownloadWaitsUntilTheFirstEnds)
{
    struct Case
    {
        const char* name;
        int files;
        std::function<Plan(FootageDownloadsTest&, int option)> plan;
        bool cancel;
        Task::State end;
        std::string text;
        bool red;
        size_t rowsAfter;
        bool nextStarts;
    };
    const auto slowFile = [](FootageDownloadsTest&, int option) {
        return Plan{ { shopTarget(option, 0), redirect("/files/slow" + std::to_string(option) + ".zip") },
                     { "/files/slow" + std::to_string(option) + ".zip", trickle(60, 40) } };
    };
    const std::vector<Case> cases = {
        { "done after a lost connection", 1,
          [](FootageDownloadsTest& t, int option) {
              const juce::File a = t.zipTexts("a" + std::to_string(option) + ".zip", { { "clip0.mov", "frames" } });
              const juce::var cut = footagetest::answer(
                  { { "body_file", a.getFullPathName() }, { "cut", 40 }, { "length", static_cast<int>(a.getSize()) } });
              const std::string file = "/files/a" + std::to_string(option) + ".zip";
              return Plan{ { shopTarget(option, 0), redirect(file) },
                           { file, downloadtest::sequence({ cut, fileAnswer(a) }) } };
          },
          false, Task::Done, "Done", false, 1, true },
        { "no space for the second file", 2,
          [slowFile](FootageDownloadsTest& t, int option) {
              Plan plan = slowFile(t, option);
              plan[shopTarget(option, 1)] = redirect("/files/huge.zip");
              plan["/files/huge.zip"] = footagetest::answer({ { "zeros", juce::var(static_cast<juce::int64>(1) << 50) } });
              return plan;
          },
          false, Task::NoSpaceLeft, "No space left", true, 0, true },
        { "a file that is no archive", 1, slowFile, false, Task::Error, "Error", true, 0, true },
        { "not authorised", 2,
          // Slowly: the second is shown while the first still asks.
          [](FootageDownloadsTest&, int option) { return Plan{ { shopTarget(option, 0), trickle(60, 40) } }; },
          false, Task::NotAuthorised, "Not Authorised", true, 0, false },
        { "cancelled while downloading", 1,
          [](FootageDownloadsTest&, int option) {
              return Plan{ { shopTarget(option, 0), redirect("/files/long.zip") }, { "/files/long.zip", trickle(400, 40) } };
          },
          true, Task::Pending, "", false, 0, true },
    };

    int option = 7;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int firstOption = option++;
        const int secondOption = option++;
        Plan plan = c.plan(*this, firstOption);
        const juce::File b = zipTexts("b" + std::to_string(secondOption) + ".zip", { { "clip0.mov", "second" } });
        const std::string bFile = "/files/b" + std::to_string(secondOption) + ".zip";
        plan[shopTarget(secondOption, 0)] = redirect(bFile);
        plan[bFile] = fileAnswer(b);
        if (!serve(plan))
            GTEST_SKIP() << "python3 cannot start the loopback server here";

        const long long first = add(record(firstOption, "First" + juce::String(firstOption), c.files));
        const long long second = add(record(secondOption, "Second" + juce::String(secondOption), 1));
        MediaItemView* firstView = shownView(first);
        ASSERT_NE(firstView, nullptr);
        ASSERT_NE(shownView(second), nullptr);
        ASSERT_NE(task(first), nullptr);
        ASSERT_FALSE(isFinal(task(first)->getState())) << "the first ended before the second was shown";
        EXPECT_EQ(rowsOf(*firstView).size(), static_cast<size_t>(c.files));

        // The second's state first: a first seen running afterwards was running before.
        bool overlapped = false;
        bool waited = false;
        const bool ended = until(
            [&] {
                Task* later = task(second);
                const Task::State secondState = later ? later->getState() : Task::Error;
                Task* earlier = task(first);
                const bool firstRunning = earlier && !isFinal(earlier->getState());
                if (firstRunning && secondState != Task::Pending)
                    overlapped = true;
                if (firstRunning && earlier->getState() != Task::Pending)
                    waited = true;
                if (c.cancel && earlier && earlier->getState() == Task::Downloading)
                    browser->cancelDownload(first);
                if (!c.nextStarts)
                    return earlier && earlier->getState() == c.end && firstView->getStatusText() == c.text;
                return !firstRunning && secondState == Task::Done;
            },
            std::chrono::seconds(120));
        ASSERT_TRUE(ended);
        EXPECT_FALSE(overlapped);
        if (c.nextStarts)
        {
            EXPECT_TRUE(waited) << "the first never transferred while the second waited";
        }

        if (c.cancel)
        {
            EXPECT_FALSE(browser->hasDownload(first));
            EXPECT_TRUE(until([&] { return tree(CollectionID::Queue).findItem(first) == nullptr; }));
        }
        else
        {
            ASSERT_TRUE(until([&] { return firstView->getStatusText() == c.text; })) << firstView->getStatusText();
            EXPECT_EQ(task(first)->getState(), c.end);
            EXPECT_EQ(firstView->isStatusTextShown(), c.red);
            EXPECT_FALSE(firstView->isProgressBadgeShown());
            EXPECT_EQ(rowsOf(*firstView).size(), c.rowsAfter);
            if (c.red)
            {
                EXPECT_GT(redPixels(*firstView), 10);
                EXPECT_TRUE(firstView->resolutionLabel.getText().isEmpty());
            }
            else
            {
                EXPECT_EQ(redPixels(*firstView), 0);
            }
        }
        if (!c.nextStarts)
        {
            // The end's report has been handled: had it started the second, it would be asked for.
            pump();
            EXPECT_EQ(task(second)->getState(), Task::Pending);
            EXPECT_FALSE(requested(secondOption));
        }

        browser->cancelDownload(first);
        browser->cancelDownload(second);
        EXPECT_TRUE(until([&] { return tree(CollectionID::Queue).findItem(second) == nullptr; }));
        EXPECT_TRUE(browser->downloads.empty());
    }
}

// After the refresh, one job converting, two finished ones and one record downloading read
// "Queue (2/4)": unfinished jobs and downloads, then all of either.
TEST_F(FootageDownloadsTest, QueueCaptionCountsJobsAndDownloads)
{
    const juce::File longClip = output.getChildFile("long.mov");
    ASSERT_TRUE(zk::testing::succeeds(zk::testing::command(
        zk::testing::words("ffmpeg -nostdin -v error -y"),
        zk::testing::Argv{ "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=20", "-c:v", "mpeg4",
                           longClip.getFullPathName().toStdString() })));
    const Ids items = importIntoView({ "first.mov", "third.mov" });
    const Ids extra = bin->importFiles(CollectionID::View, juce::Array<juce::File>{ longClip }, false);
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(extra.size(), 1u);
    bin->getViewCollection().get(extra[0])->ensureLoaded();
    ASSERT_TRUE(until([&] { return view().viewTree.getNumItems() == 3; }));
    Ids all = items;
    all.push_back(extra[0]);
    const Ids destinations = convert(all);
    ASSERT_EQ(destinations.size(), 3u);
    const Ids jobs = planner->execute(destinations);
    ASSERT_EQ(jobs.size(), 3u);
    view().setCurrentCollection(CollectionID::Queue);
    const auto stateOf = [&](long long id) {
        const auto tracker = planner->findJob(id);
        return tracker ? tracker->getState() : qn::ConversionTracker::Aborted;
    };
    // The batch converter starts its jobs when it is updated, as the application does on its timer.
    ASSERT_TRUE(until([&] {
        model->clearFinishedConversions();
        return stateOf(jobs[0]) == qn::ConversionTracker::Done && stateOf(jobs[1]) == qn::ConversionTracker::Done &&
               stateOf(jobs[2]) != qn::ConversionTracker::Pending;
    }, std::chrono::seconds(120)));
    ASSERT_EQ(stateOf(jobs[2]), qn::ConversionTracker::Converting) << "the long job ended before the test could count it";

    if (!serve({ { shopTarget(7, 0), redirect("/files/long.zip") }, { "/files/long.zip", trickle(600, 30) } }))
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    const long long id = add(record(7, "Clouds", 1));
    ASSERT_NE(shownView(id), nullptr);
    EXPECT_TRUE(until([&] {
        return task(id) && task(id)->getState() == Task::Downloading &&
               view().queueTabButton->getButtonText() == "Queue (2/4)";
    })) << view().queueTabButton->getButtonText().toStdString();
    EXPECT_EQ(stateOf(jobs[2]), qn::ConversionTracker::Converting);

    // Cancelled, the record counts no more.
    browser->cancelDownload(id);
    EXPECT_TRUE(until([&] { return view().queueTabButton->getButtonText() == "Queue (1/3)"; }))
        << view().queueTabButton->getButtonText().toStdString();
}

// The "X" of a downloading record's item view stops its task, deselects and forgets its files,
// removes the item from the Queue tree and starts the next record's download; cancelling again
// does nothing.
TEST_F(FootageDownloadsTest, RemoveButtonWhileDownloadingStopsForgetsAndStartsTheNext)
{
    const juce::File b = zipTexts("b.zip", { { "clip0.mov", "second" } });
    if (!serve({ { shopTarget(7, 0), redirect("/files/long.zip") },
                 { "/files/long.zip", trickle(600, 30) },
                 { shopTarget(8, 0), redirect("/files/b.zip") },
                 { "/files/b.zip", fileAnswer(b) } }))
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    const long long first = add(record(7, "Clouds", 2));
    const long long second = add(record(8, "Rain", 1));
    MediaItemView* firstView = shownView(first);
    ASSERT_NE(firstView, nullptr);
    ASSERT_NE(shownView(second), nullptr);
    const juce::StringArray paths{ "Clouds_MOV_HD/clip0", "Clouds_MOV_HD/clip1" };
    for (const auto& path : paths)
        EXPECT_TRUE(browser->footageFileSelection.isRegistered(path)) << path;
    browser->footageFileSelection.apply(paths[1], 0);
    ASSERT_TRUE(browser->footageFileSelection.isSelected(paths[1]));
    ASSERT_TRUE(until([&] { return task(first) && task(first)->getState() == Task::Downloading; }));
    EXPECT_EQ(task(second)->getState(), Task::Pending);

    // A waiting record shown and then cancelled while the first transfers: the caption follows
    // each at once.
    const long long third = add(record(9, "Snow", 1));
    ASSERT_NE(shownView(third), nullptr);
    EXPECT_EQ(view().queueTabButton->getButtonText(), "Queue (3/3)");
    browser->cancelDownload(third);
    EXPECT_EQ(view().queueTabButton->getButtonText(), "Queue (2/2)");
    EXPECT_EQ(task(second)->getState(), Task::Pending);

    int changes = 0;
    zk::Delegate<> onChanged([&] { ++changes; }, zk::TTM_IMMEDIATE);
    browser->footageFileSelection.changed.attachDelegate(&onChanged);
    firstView->buttonClicked(&firstView->removeButton);
    ASSERT_TRUE(until([&] { return !browser->hasDownload(first); }));
    browser->footageFileSelection.changed.detachDelegate(&onChanged);
    EXPECT_EQ(changes, 1);
    for (const auto& path : paths)
        EXPECT_FALSE(browser->footageFileSelection.isRegistered(path)) << path;
    EXPECT_TRUE(browser->footageFileSelection.getSelected().empty());
    EXPECT_FALSE(bin->getDownloadCollection()->contains(first));
    EXPECT_TRUE(until([&] { return tree(CollectionID::Queue).findItem(first) == nullptr; }));
    EXPECT_TRUE(until([&] { return task(second) && task(second)->getState() == Task::Done; }, std::chrono::seconds(90)));

    browser->cancelDownload(first);
    browser->cancelDownload(12345);
    EXPECT_TRUE(browser->hasDownload(second));
    EXPECT_TRUE(bin->getDownloadCollection()->contains(second));
}

// A finished file becomes a media item of the record once: a later view of the record reuses it
// and shows its thumbnail at once. A click on the row reports the item; its menu offers only
// "Show in Finder", which hands the file's folder to the launcher.
TEST_F(FootageDownloadsTest, AFinishedFileRowReusesItsItemReportsItAndOffersOnlyShowInFinder)
{
    const juce::File a = zipFiles("a.zip", { { "clip0.mov", folder.getChildFile("first.mov") } });
    ASSERT_TRUE(a.existsAsFile());
    if (!serve({ { shopTarget(7, 0), redirect("/files/a.zip") }, { "/files/a.zip", fileAnswer(a) } }))
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    const long long id = add(record(7, "Clouds", 1));
    MediaItemView* itemView = shownView(id);
    ASSERT_NE(itemView, nullptr);
    const auto stored = bin->getDownloadCollection()->get(id);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(until([&] { return stored->items.size() == 1; }, std::chrono::seconds(90)));
    const std::shared_ptr<media::Item> item = stored->items[0];
    const juce::File file = downloadFolder.getChildFile("Clouds_MOV_HD/clip0.mov");
    EXPECT_EQ(item->getFile(), file);
    EXPECT_EQ(tarnel::MediaBrowser::findDownloadedFile(*stored, 0), file);
    // The file's report may come before the task's own end.
    EXPECT_TRUE(until([&] { return itemView->getStatusText() == "Done"; })) << itemView->getStatusText();
    ASSERT_TRUE(until([&] { return item->getThumbnail().isValid(); }));

    auto again = browser->createFootageItemView(id, stored);
    ASSERT_TRUE(again);
    pump();
    const auto rows = rowsOf(*again);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(stored->items.size(), 1);
    EXPECT_TRUE(rows[0]->thumbnail.has_value());
    EXPECT_TRUE(rows[0]->highlighted);
    const auto* done = std::get_if<qn::ConversionDestinationView::DescriptionGraphic>(rows[0]->graphic.get());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text, "MOV");
    EXPECT_EQ(done->status, zk::optional<std::string>("Done"));

    std::vector<std::shared_ptr<media::Item>> reported;
    zk::Delegate<std::shared_ptr<media::Item>> onItem([&](std::shared_ptr<media::Item> i) { reported.push_back(i); },
                                                      zk::TTM_IMMEDIATE);
    browser->footageItemSelected.attachDelegate(&onItem);
    rows[0]->mouseActions(mouse(MouseAction::Down, 0, 0));
    rows[0]->mouseActions(mouse(MouseAction::Up, 0, 20));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], item);
    EXPECT_TRUE(browser->footageFileSelection.isSelected("Clouds_MOV_HD/clip0"));
    EXPECT_EQ(selectedStyle(*rows[0]), 0);
    browser->footageItemSelected.detachDelegate(&onItem);

    std::vector<std::vector<std::string>> launched;
    qn::processLauncher() = [&](const std::vector<std::string>& args) {
        launched.push_back(args);
        return qn::LaunchResult{ true, {} };
    };
    const auto menu = browser->createFootagePopup(file);
    ASSERT_TRUE(menu);
    EXPECT_EQ(entries(*menu), (std::vector<std::pair<std::string, bool>>{ { "Show in Finder", true } }));
    for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();)
        if (it.getItem().customCallback)
            it.getItem().customCallback->menuItemTriggered();
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{
                            { "xdg-open", file.getParentDirectory().getFullPathName().toStdString() } }));
    // The row's reveal button finds the file at the click.
    rows[0]->revealClicked();
    EXPECT_EQ(launched.size(), 2u);

    // A file not found: the entry is there, disabled, and starts nothing.
    const auto none = browser->createFootagePopup(juce::File());
    ASSERT_TRUE(none);
    EXPECT_EQ(entries(*none), (std::vector<std::pair<std::string, bool>>{ { "Show in Finder", false } }));
    ASSERT_TRUE(file.deleteFile());
    rows[0]->revealClicked();
    rows[0]->openClicked();
    EXPECT_EQ(launched.size(), 2u);
}

// The finished file is the regular file directly in the record's folder whose name without
// extension is the record's name, compared exactly: a name from the shop is never a pattern.
TEST_F(FootageDownloadsTest, FindDownloadedFileComparesTheNameWithoutExtensionExactly)
{
    const juce::File dir = downloadFolder.getChildFile("Clouds_MOV_HD");
    ASSERT_TRUE(dir.createDirectory());
    for (const char* name : { "clip0.mov", "clip0.tar.gz", "bare", ".clip3.mov.part", "b.mov", "a.mov" })
        ASSERT_TRUE(dir.getChildFile(name).replaceWithText("x")) << name;
    ASSERT_TRUE(dir.getChildFile("sub.mov").createDirectory());
    ASSERT_EQ(::symlink(folder.getChildFile("first.mov").getFullPathName().toRawUTF8(),
                        dir.getChildFile("link.mov").getFullPathName().toRawUTF8()),
              0);
    ASSERT_TRUE(downloadFolder.getChildFile("outside.mov").replaceWithText("x"));

    const struct
    {
        const char* name;
        const char* found; // "" none
    } cases[] = {
        { "clip0", "clip0.mov" },
        { "clip0.tar", "clip0.tar.gz" },
        { "bare", "bare" },
        { "clip*", "" },
        { "*", "" },
        { "clip?", "" },
        { "[ab]", "" },
        { "", "" },
        { "clip3", "" },
        { "sub", "" },
        { "link", "" },
        { "../outside", "" },
        { "missing", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        tarnel::FootageData made = record(7, "Clouds", 0);
        made.fileNames.add(c.name);
        const juce::File expected = *c.found ? dir.getChildFile(c.found) : juce::File();
        EXPECT_EQ(tarnel::MediaBrowser::findDownloadedFile(made, 0), expected);
        EXPECT_EQ(tarnel::MediaBrowser::findDownloadedFile(made, 1), juce::File());
        EXPECT_EQ(tarnel::MediaBrowser::findDownloadedFile(made, -1), juce::File());
    }
}

} // namespace
