// The conversion planner over a real media bin, conversion model and batch converter on EGL: the
// output names destinations reserve (with hostile preset and source names), destinations becoming
// jobs, the counts and the overall progress, the collection handlers, a real run of two clips, and
// progress reported from workers while the message thread changes the jobs. The test's thread is
// the message thread and pumps its tasks.

#include "tarnel/conversion/TNConversionPlanner.h"

#include "tarnel/media/tests/MediaRootTestSupport.h"

#include "params/xml/ZKXmlStates.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qn::ConversionTracker;
using Ids = std::vector<long long>;

// The trailing space belongs to the head: logged() keeps everything after it as the path, so a
// change to the planner's wording or spacing here makes the path comparisons fail.
const std::string addedHead = "CONVERSIONPLANNER - File reservation added: ";
const std::string removedHead = "CONVERSIONPLANNER - File reservation removed: ";

// Every emission of the planner's signals, in order, as text.
struct SignalLog
{
    // Attached in the body, when every member, including the delegates declared further down, is
    // already built. The delegates capture this, so a log stays where it was made. Emissions
    // before its construction are not recorded, which is why tests make it after their setup.
    explicit SignalLog(tarnel::ConversionPlanner& planner)
    {
        planner.destinationAdded.attachDelegate(&added);
        planner.destinationsRemoved.attachDelegate(&destinationsRemoved);
        planner.jobAdded.attachDelegate(&jobAdded);
        planner.jobEnded.attachDelegate(&jobEnded);
        planner.jobsRemoved.attachDelegate(&jobsRemoved);
    }
    // Ids joined by commas in the order given: 3 and 4 give "3,4", no ids give an empty text.
    static std::string list(const Ids& ids)
    {
        std::string text;
        for (long long id : ids)
            text += (text.empty() ? "" : ",") + std::to_string(id);
        return text;
    }
    // Declared before the delegates that write to it, so it is destroyed after them.
    std::vector<std::string> events;
    // Immediate delivery puts the text in events during the emitting call. Tests compare the list
    // right after execute() or removeJobs() without pumping, and the order across different
    // signals is part of what they check.
    zk::Delegate<long long, long long> added{ [this](long long item, long long id) {
                                                 events.push_back("destinationAdded " + std::to_string(item) + " " +
                                                                  std::to_string(id));
                                             },
                                              zk::TTM_IMMEDIATE };
    zk::Delegate<Ids> destinationsRemoved{ [this](Ids ids) { events.push_back("destinationsRemoved " + list(ids)); },
                                           zk::TTM_IMMEDIATE };
    zk::Delegate<long long, long long> jobAdded{ [this](long long item, long long id) {
                                                    events.push_back("jobAdded " + std::to_string(item) + " " +
                                                                     std::to_string(id));
                                                },
                                                 zk::TTM_IMMEDIATE };
    zk::Delegate<long long> jobEnded{ [this](long long id) { events.push_back("jobEnded " + std::to_string(id)); },
                                      zk::TTM_IMMEDIATE };
    zk::Delegate<Ids> jobsRemoved{ [this](Ids ids) { events.push_back("jobsRemoved " + list(ids)); }, zk::TTM_IMMEDIATE };
};

// Builds a fresh model, bin and planner for each test on top of the base fixture. No test gets the
// batch converter going unless it calls clearFinishedConversions() itself, so jobs otherwise stay
// where the test puts them.
class ConversionPlannerTest : public mediatest::MediaRootTest
{
protected:
    void SetUp() override
    {
        mediatest::MediaRootTest::SetUp();
        if (HasFatalFailure())
            return;
        // One folder per test, named after it and emptied first. A file left by an earlier run
        // would count as a taken name and shift the expected ones.
        dir = fs::path(mediatest::scratch().path()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Making the pool's contexts leaves none current: the primary one is selected again.
        selector.reset();
        model = std::make_unique<qn::ConversionModel>((dir / "Presets").string());
        selector.emplace(*primary);
        bin = std::make_unique<tarnel::MediaBin>(*root->getVideoSourceManager());
        // Built on the model and the bin, so it comes last here and goes first in TearDown.
        planner = std::make_unique<tarnel::ConversionPlanner>(*model, *bin);
    }

    void TearDown() override
    {
        // Destroyed while the model and the bin still exist. The pump that follows runs the tasks
        // this left queued before those two go, and the second pump does the same before the base
        // fixture is taken down.
        planner.reset();
        pump();
        model.reset();
        bin.reset();
        pump();
        mediatest::MediaRootTest::TearDown();
    }

    void pump()
    {
        // TearDown runs even when SetUp stopped at a fatal failure, so this can be reached without
        // a root.
        if (root)
            root->executeMessageTask();
        // The test with worker threads bounds the number of recomputations by the number of pumps.
        ++pumps;
    }

    // Pumps the message thread until done holds; false at the deadline.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(180))
    {
        // The condition is tested before the first pump, so one that already holds runs no message
        // task. The deadline is looked at between pumps, so a single long task can overrun it.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pump();
            std::this_thread::yield();
        }
        return true;
    }

    // A preset of that name, set up by the caller.
    const zk::XmlState& preset(const std::string& name,
                               const std::function<void(qn::ConversionSettings&)>& setUp = {})
    {
        qn::ConversionSettings settings;
        if (setUp)
            setUp(settings);
        // The id is dereferenced below without a check, so the push has to succeed. The hostile
        // names test passes names with separators and of 600 bytes through here.
        const auto id = presets.pushState(settings, name, true, false);
        // The locked pointer is a temporary that ends with this statement, so the returned
        // reference lives on because presets still holds the state.
        return *presets.getStateById(*id).lock();
    }

    // An item of a file that need not exist, loading nothing, in the View collection.
    long long bareItem(const fs::path& file)
    {
        // Enough for tests about names: the planner needs the item's path, and the missing source
        // file takes no name on disk.
        auto item = std::make_shared<media::Item>(juce::File(file.string()), nullptr, nullptr, zk::TaskPriority(),
                                                  zk::TaskPriority());
        item->ensureLoaded();
        return *bin->getViewCollection().add(item);
    }

    // A testsrc2 clip made by ffmpeg into the test's folder.
    fs::path clip(const std::string& name, const std::string& size, double seconds)
    {
        // At 25 frames a second, 0.4 seconds gives 10 frames and 20 seconds gives 500.
        const fs::path path = dir / name;
        const bool made = mediatest::ffmpegWrites(
            path.string(), mediatest::words("-f lavfi -i testsrc2=size=" + size + ":rate=25 -t " +
                                            std::to_string(seconds) + " -c:v mpeg4 -q:v 5"));
        // A function that returns a value cannot use ASSERT, so a failed ffmpeg run is recorded
        // here and the path is returned all the same.
        EXPECT_TRUE(made) << path;
        return path;
    }

    // The item, imported and loaded, in the View collection.
    long long importedItem(const fs::path& file)
    {
        const Ids ids = bin->importFiles(tarnel::CollectionID::View, { juce::File(file.string()) }, false);
        EXPECT_EQ(ids.size(), 1u) << file;
        // Avoids indexing an empty list. The failure is already recorded, and the test carries on
        // with -1 as the id.
        if (ids.empty())
            return -1;
        bin->getViewCollection().get(ids[0])->ensureLoaded();
        return ids[0];
    }

    std::string nameOf(long long destination) const
    {
        // A destination that does not exist gives a readable text, so the comparison fails with a
        // message instead of a null dereference.
        const auto& settings = planner->getDestinationSettings(destination);
        return settings ? settings->outputFileName : "(none)";
    }

    // The paths logged after the head since the last call.
    std::vector<std::string> logged(const std::string& head)
    {
        // Callers read both heads one after the other from the same lines. To see the effect of a
        // single step, call log.clear() before it, as the edit helper does.
        std::vector<std::string> paths;
        for (const std::string& line : log.lines())
        {
            // The head may stand anywhere in the line, so text that the logger puts in front does
            // not matter.
            const size_t at = line.find(head);
            if (at != std::string::npos)
                paths.push_back(line.substr(at + head.size()));
        }
        return paths;
    }

    int pumps = 0;
    fs::path dir;
    // Owns the states that preset() hands out by reference, so it has to outlive their use in a
    // test.
    zk::XmlStates presets;
    std::unique_ptr<qn::ConversionModel> model;
    std::unique_ptr<tarnel::MediaBin> bin;
    std::unique_ptr<tarnel::ConversionPlanner> planner;
};

// The order of attempts is the source's name with the new extension, then that name with the
// preset's, then the same with 1, 2 and so on. For clip.mp4 and Fast: clip.mov, clip_Fast.mov,
// clip_Fast1.mov, clip_Fast2.mov.
TEST_F(ConversionPlannerTest, NamesAreFreeOnDiskAndAmongReservationsWhateverTheCase)
{
    // Each source becomes one destination, in order, and expected holds the name each one gets. In
    // the last case clip.mov is taken and clip_Fast.mov clashes with clip_fast.mov when case is
    // ignored, which leaves clip_Fast1.mov.
    const struct
    {
        const char* name;
        std::vector<std::string> onDisk;
        std::vector<std::string> sources;
        std::vector<std::string> expected;
    } cases[] = {
        { "the names tried", {}, { "clip.mp4", "clip.mp4", "clip.mp4", "clip.mp4" },
          { "clip.mov", "clip_Fast.mov", "clip_Fast1.mov", "clip_Fast2.mov" } },
        { "a file on disk", { "clip.mov" }, { "clip.mp4", "clip.mp4" }, { "clip_Fast.mov", "clip_Fast1.mov" } },
        { "a file on disk in other case", { "CLIP.MOV" }, { "clip.mp4" }, { "clip_Fast.mov" } },
        { "a reservation in other case", {}, { "CLIP.mp4", "clip.mp4" }, { "CLIP.mov", "clip_Fast.mov" } },
        { "a numbered name on disk", { "clip.mov", "clip_fast.mov" }, { "clip.mp4" }, { "clip_Fast1.mov" } },
    };
    const zk::XmlState& fast = preset("Fast");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The planner is shared by all cases and keeps its reservations, so a folder for each case
        // stops one from taking the names of the next.
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        for (const std::string& name : c.onDisk)
            std::ofstream(folder / name) << "taken";
        std::vector<std::string> names;
        for (const std::string& source : c.sources)
        {
            // Source 0 is the View collection, where bareItem() puts the item.
            const auto id = planner->createDestination(bareItem(folder / source), fast, 0);
            ASSERT_TRUE(id);
            names.push_back(nameOf(*id));
        }
        EXPECT_EQ(names, c.expected);
        // A file on disk counts as reserved even though no destination holds it.
        for (const std::string& name : c.onDisk)
            EXPECT_TRUE(planner->isFileReserved(juce::File((folder / name).string())));
    }
}

TEST_F(ConversionPlannerTest, AddingWithAPresetReturnsOnceQueuedViewsHaveSeenTheNewItems)
{
    // A view that hears the Convert collection on the message thread, where the call is made:
    // the additions it queued are delivered before the call returns, in order.
    std::vector<long long> seen;
    // The id is recorded while the item can still be locked, so a delivery that came after the
    // item was gone would be missing from seen.
    zk::Delegate<long long, std::weak_ptr<media::Item>> view(
        [&](long long id, std::weak_ptr<media::Item> item) {
            if (item.lock())
                seen.push_back(id);
        },
        zk::TTM_MESSAGE);
    // Attached before the items are made, which is harmless: bareItem() adds to View, not to
    // Convert.
    bin->getConvertCollection().itemAdded.attachDelegate(&view);
    const zk::XmlState& fast = preset("Fast");
    const long long first = bareItem(dir / "first.mp4");
    const long long second = bareItem(dir / "second.mp4");
    // No pump() follows this call, so whatever is in seen afterwards was delivered from inside it.
    // The repeated first item gives a third destination but no third addition.
    const Ids ids = planner->addDestinationsWithPreset({ first, second, first }, fast, 0);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(seen, (Ids{ first, second })) << "an item already in Convert is not added again";
    bin->getConvertCollection().itemAdded.detachDelegate(&view);
}

// A reservation depends on three settings: the output file name, the output folder and the preset
// name. The test changes each in turn and checks both the name and the logged release and
// reservation.
TEST_F(ConversionPlannerTest, EditsMoveTheReservationAndRemovalsFreeIt)
{
    const zk::XmlState& fast = preset("Fast");
    const fs::path source = dir / "clip.mp4";
    const long long item = bareItem(source);
    const auto first = planner->createDestination(item, fast, 0);
    const auto second = planner->createDestination(item, fast, 0);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(nameOf(*first), "clip.mov");
    ASSERT_EQ(nameOf(*second), "clip_Fast.mov");
    const std::string at = dir.string() + "/";
    EXPECT_EQ(logged(addedHead), (std::vector<std::string>{ at + "clip.mov", at + "clip_Fast.mov" }));

    // Clears the log first, so that each check afterwards sees the paths of this one edit. Writing
    // to the settings changes nothing in the planner by itself; update() announces the change, and
    // the new name is there when it returns, without a pump.
    const auto edit = [&](long long id, const std::function<void(qn::ConversionSettings&)>& change) {
        log.clear();
        qn::ConversionSettings& settings = *planner->getDestinationSettings(id);
        change(settings);
        settings.update(qn::ConversionSettings::Changed);
    };

    // The first edit after creation that changes none of the three moves no reservation either.
    edit(*first, [](qn::ConversionSettings& s) { s.audioEnabled = !s.audioEnabled; });
    EXPECT_EQ(nameOf(*first), "clip.mov");
    EXPECT_TRUE(logged(removedHead).empty());
    EXPECT_TRUE(logged(addedHead).empty());

    // Renamed: the new name is taken as the base, the old one freed for the next destination.
    edit(*first, [](qn::ConversionSettings& s) { s.outputFileName = "take2.mov"; });
    EXPECT_EQ(nameOf(*first), "take2.mov");
    EXPECT_EQ(logged(removedHead), (std::vector<std::string>{ at + "clip.mov" }));
    EXPECT_EQ(logged(addedHead), (std::vector<std::string>{ at + "take2.mov" }));
    const auto third = planner->createDestination(item, fast, 0);
    ASSERT_TRUE(third);
    EXPECT_EQ(nameOf(*third), "clip.mov");

    // Renamed to a reserved name: the preset joins it.
    edit(*second, [](qn::ConversionSettings& s) { s.outputFileName = "take2.mov"; });
    EXPECT_EQ(nameOf(*second), "take2_Fast.mov");

    // Another folder, or another preset, restarts from the source's name.
    const fs::path elsewhere = dir / "elsewhere";
    // The folder does not exist and need not, since this is about the name alone. clip.mov is free
    // there although the third destination holds clip.mov in the first folder: reservations go by
    // full path.
    edit(*first, [&](qn::ConversionSettings& s) { s.outputPath = elsewhere.string(); });
    EXPECT_EQ(nameOf(*first), "clip.mov");
    EXPECT_EQ(logged(removedHead), (std::vector<std::string>{ at + "take2.mov" }));
    EXPECT_EQ(logged(addedHead), (std::vector<std::string>{ elsewhere.string() + "/clip.mov" }));
    // The restart tries clip.mov first, which the third destination holds, so the new preset name
    // joins the source's name.
    edit(*second, [](qn::ConversionSettings& s) { s.name = "Slow"; });
    EXPECT_EQ(nameOf(*second), "clip_Slow.mov");

    // An edit that changes none of the three keeps the name and logs nothing.
    edit(*second, [](qn::ConversionSettings& s) { s.audioEnabled = false; });
    EXPECT_EQ(nameOf(*second), "clip_Slow.mov");
    EXPECT_TRUE(logged(removedHead).empty());

    // Removing a destination frees its name.
    log.clear();
    planner->removeDestination(*third);
    EXPECT_EQ(logged(removedHead), (std::vector<std::string>{ at + "clip.mov" }));
    const auto fourth = planner->createDestination(item, fast, 0);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(nameOf(*fourth), "clip.mov");
    // The first destination moved away from this name and no file was ever written under it, so
    // nothing keeps it taken.
    EXPECT_FALSE(planner->isFileReserved(juce::File(at + "take2.mov")));
    // Held by the second destination as clip_Slow.mov; the query ignores case as the naming does.
    EXPECT_TRUE(planner->isFileReserved(juce::File(at + "CLIP_slow.MOV")));
}

// Preset and source names go into file names, so separators, dots and excess length must neither
// lead out of the folder nor exceed what a file system takes, commonly 255 bytes a name.
TEST_F(ConversionPlannerTest, HostileNamesStayOneNameInTheFolderThatTheFileSystemTakes)
{
    // The lengths are chosen in bytes, not letters. 83 letters of three bytes and one "a" make
    // 250, and with ".mov" 254, which still fits. Adding "_Fast" would make 259, so something has
    // to be shortened, and a cut at an arbitrary byte could split a letter.
    std::string cyrillic, han;
    for (int i = 0; i < 300; ++i)
        cyrillic += "\xD0\xB6"; // two bytes a letter
    for (int i = 0; i < 83; ++i)
        han += "\xE6\xBC\xA2"; // three bytes a letter
    const struct
    {
        const char* name;
        std::string preset;
        std::string base;
    } cases[] = {
        { "preset ../x", "../x", "clip" },
        { "preset a/b", "a/b", "clip" },
        { "preset ..", "..", "clip" },
        { "300 letters of two bytes", cyrillic, "clip" },
        { "250-byte source name", "Fast", han + "a" },
        { "250-byte source name, long preset", cyrillic, han + "a" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Numbered by the position in the table, because the case names themselves contain slashes
        // and dots.
        const fs::path folder = dir / std::to_string(&c - cases);
        fs::create_directories(folder);
        // The bare name is taken, so the preset's part is used.
        std::ofstream(folder / (c.base + ".mov")) << "taken";
        log.clear();
        const auto id = planner->createDestination(bareItem(folder / (c.base + ".mp4")), preset(c.preset), 0);
        ASSERT_TRUE(id);
        const std::string name = nameOf(*id);
        EXPECT_LE(name.size(), 255u) << name;
        // A sequence cut in the middle of a letter would not survive the trip through juce::String
        // unchanged.
        EXPECT_TRUE(juce::String::fromUTF8(name.c_str()).toStdString() == name) << "whole UTF-8 letters";
        const juce::File made = juce::File(folder.string()).getChildFile(juce::String::fromUTF8(name.c_str()));
        // Resolving the name as a child of the folder exposes any separator or ".." left in it:
        // the parent would then be a different folder.
        EXPECT_EQ(made.getParentDirectory().getFullPathName().toStdString(), folder.string()) << name;
        EXPECT_EQ(logged(addedHead), (std::vector<std::string>{ (folder / name).string() })) << "the file reserved";
        // Opening the file for writing asks the real file system whether it takes the name. The
        // stream is a temporary and closes here, before the check that the file exists.
        EXPECT_TRUE(std::ofstream(made.getFullPathName().toStdString()).good()) << name;
        EXPECT_TRUE(made.existsAsFile()) << name;
        // Shortening has to come out of the base or the preset's part, with the extension kept
        // whole.
        EXPECT_EQ(name.substr(name.size() - 4), ".mov");
    }
}

// Follows two items through the collections: execute() turns destinations into jobs under the same
// ids, an item enters Queue with its first job and leaves Convert with its last destination.
TEST_F(ConversionPlannerTest, DestinationsBecomeJobsAndMoveTheirItems)
{
    const fs::path source = clip("a.mov", "64x48", 0.4);
    const long long item = importedItem(source);
    const long long other = importedItem(clip("b.mov", "64x48", 0.4));
    const zk::XmlState& fast = preset("Fast");
    const zk::XmlState& slow = preset("Slow", [](qn::ConversionSettings& s) { s.audioEnabled = false; });

    // Source 2 needs the item in Convert; source 0 copies it there under its id.
    EXPECT_FALSE(planner->createDestination(item, fast, 2));
    EXPECT_EQ(planner->getNumDestinations(), 0u);
    // The same item twice gives two destinations but one entry in Convert, and that entry is the
    // very item held by View.
    const Ids both = planner->addDestinationsWithPreset({ item, item }, fast, 0);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(bin->getConvertCollection().get(item), bin->getViewCollection().get(item));
    const auto third = planner->createDestination(item, slow, 2);
    ASSERT_TRUE(third);
    const auto single = planner->createDestination(other, fast, 0);
    ASSERT_TRUE(single);
    // Source 2 works now, because the previous call brought this item into Convert.
    const auto otherSecond = planner->createDestination(other, fast, 2);
    ASSERT_TRUE(otherSecond);
    EXPECT_EQ(planner->getNumDestinations(), 5u);
    EXPECT_EQ(planner->findItemIdOf(*third), item);

    // Same settings: the others of the preset, never the one asked about.
    EXPECT_EQ(planner->getDestinationsWithSameSettings(both[0]), (Ids{ both[1], *single, *otherSecond }));
    // The third destination is alone with its preset, which has the audio switched off, so its
    // list is empty. An unknown id gives an empty list too.
    EXPECT_TRUE(planner->getDestinationsWithSameSettings(*third).empty());
    EXPECT_TRUE(planner->getDestinationsWithSameSettings(12345).empty());

    // Made after the destinations, so their destinationAdded signals are not in the log.
    SignalLog signals(*planner);
    // The unknown id is skipped without stopping the others and has no entry in the result.
    const Ids jobIds = planner->execute({ both[0], both[1], *single, 12345 });
    EXPECT_EQ(jobIds, (Ids{ both[0], both[1], *single }));
    // For each destination the job is announced before the destination goes, so a listener finds
    // the id as a job by the time it is told of the removal. The destinations are handled one at a
    // time, not as a batch.
    const auto job = [](long long itemId, long long id) {
        return std::vector<std::string>{ "jobAdded " + std::to_string(itemId) + " " + std::to_string(id),
                                         "destinationsRemoved " + std::to_string(id) };
    };
    std::vector<std::string> expected;
    for (const auto& part : { job(item, both[0]), job(item, both[1]), job(other, *single) })
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(signals.events, expected);

    // The first item had three destinations and two were executed, leaving one and giving two
    // jobs. The other had two and one was executed. Both are therefore in Convert and Queue at
    // once.
    const struct
    {
        const char* name;
        long long itemId;
        bool inConvert, inQueue;
        size_t destinations, jobs;
    } rows[] = {
        { "one destination left", item, true, true, 1, 2 },
        { "one of two executed", other, true, true, 1, 1 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(bin->getConvertCollection().contains(r.itemId), r.inConvert);
        EXPECT_EQ(bin->getQueueCollection().contains(r.itemId), r.inQueue);
        ASSERT_NE(planner->findDestinations(r.itemId), nullptr);
        EXPECT_EQ(planner->findDestinations(r.itemId)->size(), r.destinations);
        ASSERT_NE(planner->findJobs(r.itemId), nullptr);
        EXPECT_EQ(planner->findJobs(r.itemId)->size(), r.jobs);
    }
    // The item can be found from the id after the destination has become a job.
    EXPECT_EQ(planner->findItemIdOf(both[1]), item);
    EXPECT_EQ(planner->getJobText(both[0]), planner->findJob(both[0])->getOutputPath());
    EXPECT_FALSE(planner->getJobText(*third));

    // The rest of the first item: it leaves Convert.
    signals.events.clear();
    // An item without destinations gives a null list, not an empty one. The jobs add up to three
    // for the first item and one for the other.
    EXPECT_EQ(planner->execute({ *third }), (Ids{ *third }));
    EXPECT_FALSE(bin->getConvertCollection().contains(item));
    EXPECT_EQ(planner->findDestinations(item), nullptr);
    EXPECT_EQ(planner->findJobs(item)->size(), 3u);
    EXPECT_EQ(planner->getNumJobs(), 4u);
    // Gives the handler of the Convert removal its turn; it must find the destinations already
    // gone and stay silent.
    pump();
    EXPECT_EQ(signals.events, job(item, *third)) << "no handler signal for an item that left with its destinations";
}

// States and progress are set by hand on the trackers, so the counts and fractions are exact and
// no conversion speed plays a part.
TEST_F(ConversionPlannerTest, CountsProgressAndClearingFollowTheJobStates)
{
    EXPECT_TRUE(planner->addDestinations({ 1 }, 0).empty()) << "no default preset yet";
    const long long first = importedItem(clip("a.mov", "64x48", 0.4));
    const long long second = importedItem(clip("b.mov", "64x48", 0.4));
    EXPECT_TRUE(planner->addDestinations({ first }, 0).empty());
    EXPECT_EQ(planner->getNumDestinations(), 0u);
    // A failed call must leave no trace: without a preset the item is not copied to Convert
    // either.
    EXPECT_FALSE(bin->getConvertCollection().contains(first));
    model->loadPresets();
    EXPECT_FALSE(planner->getProgressSignal().getValue()) << "empty without jobs";

    const Ids a = planner->addDestinations({ first, first }, 0);
    const Ids b = planner->addDestinations({ second }, 0);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 1u);
    const Ids jobIds = planner->execute({ a[0], a[1], b[0] });
    ASSERT_EQ(jobIds.size(), 3u);
    // The batch converter is never updated here: the jobs stay Pending until the test moves them.
    const auto tracker = [&](long long id) { return planner->findJob(id); };
    SignalLog signals(*planner);
    // The overall progress is recomputed by a message task, so the pump has to come before reading
    // it. Progress is set before the state, so the new value is in place when the state change is
    // announced.
    const auto moveTo = [&](long long id, ConversionTracker::State state, double progress) {
        tracker(id)->setProgress(progress);
        tracker(id)->setState(state);
        pump();
    };

    // The overall value is the mean over all jobs, ended ones included: 0.5 + 0 + 0, then 0.5 + 0
    // + 1, then 0.5 + 1 + 1, each divided by 3. The active count stays at 3 after the abort and
    // drops to 2 with the Done job.
    const struct
    {
        const char* name;
        long long job;
        ConversionTracker::State state;
        double progress;
        size_t active;
        double overall;
    } steps[] = {
        { "one at half", a[0], ConversionTracker::Converting, 0.5, 3, 0.5 / 3 },
        { "the second item's job aborted", b[0], ConversionTracker::Aborted, 1.0, 3, 1.5 / 3 },
        { "the first item's other job done", a[1], ConversionTracker::Done, 1.0, 2, 2.5 / 3 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        moveTo(s.job, s.state, s.progress);
        EXPECT_EQ(planner->getNumActiveJobs(), s.active);
        ASSERT_TRUE(planner->getProgressSignal().getValue());
        EXPECT_NEAR(*planner->getProgressSignal().getValue(), s.overall, 1e-12);
    }
    // Both an abort and a completion send jobEnded; the move to Converting sends nothing.
    EXPECT_EQ(signals.events, (std::vector<std::string>{ "jobEnded " + std::to_string(b[0]), "jobEnded " + std::to_string(a[1]) }));

    // The second item's one job has ended, the first item's Converting job keeps it.
    planner->clearFinishedJobs();
    EXPECT_TRUE(bin->getQueueCollection().contains(first));
    EXPECT_FALSE(bin->getQueueCollection().contains(second));
    EXPECT_EQ(planner->findJobs(second), nullptr);
    // Clearing goes by item: the Done job of the first item stays as long as its other job is
    // converting, so two of three jobs are left.
    EXPECT_EQ(planner->getNumJobs(), 2u);
    EXPECT_EQ(planner->getNumActiveJobs(), 1u);

    // One job at 0.5 and one Done: 0.75.
    moveTo(a[0], ConversionTracker::Converting, 0.5);
    ASSERT_TRUE(planner->getProgressSignal().getValue());
    EXPECT_NEAR(*planner->getProgressSignal().getValue(), 0.75, 1e-12);

    // Removing the Done job cancels nothing; the Converting one is cancelled, and its item goes.
    signals.events.clear();
    // Each id gets its own jobsRemoved, in the order passed and before the call returns. With its
    // last job the item leaves Queue.
    planner->removeJobs({ a[1], a[0] });
    EXPECT_EQ(signals.events, (std::vector<std::string>{ "jobsRemoved " + std::to_string(a[1]),
                                                         "jobsRemoved " + std::to_string(a[0]) }));
    EXPECT_FALSE(bin->getQueueCollection().contains(first));
    EXPECT_EQ(planner->getNumJobs(), 0u);
    pump();
    EXPECT_EQ(signals.events.size(), 2u) << "the Queue handler finds nothing left";
}

// A rate is passed on as a fraction, and only when one reproduces it and the reader allows its
// rate to be altered.
TEST_F(ConversionPlannerTest, FrameRatesPassOnlyAsExactFractions)
{
    // A reader without a real file: the function under test gets its answer from the frame rate
    // and the alterable flag.
    struct Reader : zk::VideoFormatReader
    {
        Reader(double rate, bool alterable) : zk::VideoFormatReader(zk::File("/nowhere/r.png"), "Rate"), canAlter(alterable)
        {
            frameRate = rate;
        }
        bool readFrame(const zk::Positions&) override { return true; }
        bool canFrameRateBeAltered() override { return canAlter; }
        bool canAlter;
    };
    // An empty passed means that no rate is handed on. 12.5 becomes 25/2. 30000/7001 is already in
    // lowest terms, so its denominator cannot be brought down, whereas 30000/1001 passes. In the
    // last case 25 would be an exact rate, but the reader refuses changes.
    const struct
    {
        const char* name;
        double rate;
        bool alterable;
        zk::optional<zk::FrameRate> passed;
    } cases[] = {
        { "29.97", 30000.0 / 1001.0, true, zk::FrameRate(30000, 1001) },
        { "24", 24.0, true, zk::FrameRate(24, 1) },
        { "12.5", 12.5, true, zk::FrameRate(25, 2) },
        { "no fraction below 5000", 30000.0 / 7001.0, true, {} },
        { "pi", 3.14159265358979, true, {} },
        { "a reader whose rate stays", 25.0, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reader reader(c.rate, c.alterable);
        const auto passed = tarnel::ConversionPlanner::getFrameRateToPass(reader);
        // Presence is compared first and fatally, so the expected value is not dereferenced when
        // it is empty.
        ASSERT_EQ(bool(passed), bool(c.passed));
        if (passed)
        {
            // Compares numerator and denominator, which a comparison as doubles would blur for
            // near misses.
            EXPECT_EQ(passed->toNumDenom(), c.passed->toNumDenom());
        }
    }
}

// Here the items are removed from the collections directly, not through the planner, which has to
// follow from its collection handlers. Those run as message tasks, hence the pump after each
// removal.
TEST_F(ConversionPlannerTest, CollectionRemovalsDropDestinationsAndCancelJobs)
{
    model->loadPresets();
    const long long small = importedItem(clip("small.mov", "64x48", 0.4));
    // Long enough that the job is still converting when its item goes.
    const long long large = importedItem(clip("large.mov", "640x360", 20.0));
    const Ids destinations = planner->addDestinations({ small, small }, 0);
    ASSERT_EQ(destinations.size(), 2u);
    const Ids job = planner->execute(planner->addDestinations({ large }, 0));
    ASSERT_EQ(job.size(), 1u);
    SignalLog signals(*planner);

    // A Convert item removed: one destinationsRemoved with both, and the names are free again.
    log.clear();
    bin->getConvertCollection().remove(small, true);
    pump();
    EXPECT_EQ(signals.events, (std::vector<std::string>{ "destinationsRemoved " + SignalLog::list(destinations) }));
    EXPECT_EQ(planner->findDestinations(small), nullptr);
    // One release for each of the two destinations, although they shared one signal.
    EXPECT_EQ(logged(removedHead).size(), 2u);

    // A Queue item removed while its job runs: cancelled, its file gone, one jobsRemoved.
    const std::shared_ptr<ConversionTracker> tracker = planner->findJob(job[0]);
    // Gets the waiting job going: the checks below expect it to be Converting straight away.
    model->clearFinishedConversions();
    // Waits for the first progress so that the removal hits a conversion really under way. The
    // second half ends the wait if the job has already finished or failed, instead of running into
    // the deadline.
    ASSERT_TRUE(pumpUntil([&] { return tracker->getProgress() > 0.0 || tracker->getState() != ConversionTracker::Converting; }));
    ASSERT_EQ(tracker->getState(), ConversionTracker::Converting) << "the job ended before the test could remove it";
    signals.events.clear();
    bin->getQueueCollection().remove(large, true);
    pump();
    EXPECT_EQ(signals.events, (std::vector<std::string>{ "jobsRemoved " + std::to_string(job[0]) }));
    EXPECT_EQ(planner->getNumJobs(), 0u);
    // The planner has forgotten the job by now, but the batch converter needs time to stop it. The
    // call is repeated because a conversion is retired only once it has ended. The tracker kept
    // above still gives the final state.
    ASSERT_TRUE(pumpUntil([&] {
        model->clearFinishedConversions();
        return model->getNumConversions() == 0;
    }));
    EXPECT_EQ(tracker->getState(), ConversionTracker::Aborted);
    // A cancelled job leaves no partial output, and the scan below looks for leftovers under a
    // dotted name. The source large.mov does not match, since no dot precedes its name.
    EXPECT_FALSE(fs::exists(tracker->getOutputPath()));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".large"), std::string::npos) << entry.path();
}

// Runs the whole path with real encoding: import, destinations, jobs, files on disk, and then the
// planner's destruction before the model's.
TEST_F(ConversionPlannerTest, ARealRunEndsDoneAndQuittingKeepsTheFiles)
{
    model->loadPresets();
    const Ids items = { importedItem(clip("first.mov", "96x64", 0.4)), importedItem(clip("second.mov", "96x64", 0.4)) };
    const Ids destinations = planner->addDestinations(items, 0);
    ASSERT_EQ(destinations.size(), 2u);
    SignalLog signals(*planner);
    const Ids jobIds = planner->execute(destinations);
    ASSERT_EQ(jobIds, destinations);
    // The paths are copied now because the planner, which knows the jobs, is gone by the last
    // check.
    std::vector<std::string> reserved;
    for (long long id : jobIds)
        reserved.push_back(planner->findJob(id)->getOutputPath());
    EXPECT_EQ(reserved, (std::vector<std::string>{ (dir / "first_TLX 3 Normal Quality No Alpha.mov").string(),
                                                   (dir / "second_TLX 3 Normal Quality No Alpha.mov").string() }))
        << "the sources' own names are taken by the sources";

    model->clearFinishedConversions();
    // Waits on the signal, not on the trackers, so the planner itself must have noticed both ends.
    // The rfind at position 0 tests whether the text starts with "jobEnded".
    ASSERT_TRUE(pumpUntil([&] {
        return std::count_if(signals.events.begin(), signals.events.end(),
                             [](const std::string& e) { return e.rfind("jobEnded", 0) == 0; }) == 2;
    }));
    for (long long id : jobIds)
        EXPECT_EQ(planner->findJob(id)->getState(), ConversionTracker::Done);
    EXPECT_EQ(planner->getNumActiveJobs(), 0u);
    // The Done jobs are still listed, but with none active the overall progress is empty, not 1.
    EXPECT_FALSE(planner->getProgressSignal().getValue());
    for (const std::string& path : reserved)
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(mediatest::probe(path, "codec_tag_string"), "TLD3");
    }

    // Quitting before the batch converter retires the jobs: the finished files stay.
    planner.reset();
    // Destroying the planner must not cancel or delete what has finished, unlike removing a
    // running job. The conversions are retired afterwards, and the files have to survive that as
    // well.
    ASSERT_TRUE(pumpUntil([&] {
        model->clearFinishedConversions();
        return model->getNumConversions() == 0;
    }));
    for (const std::string& path : reserved)
        EXPECT_TRUE(fs::exists(path)) << path;
}

// The batch converter is not started, so the threads below are the sole source of progress. They
// keep reporting on every tracker, including those whose jobs the message thread has already
// removed.
TEST_F(ConversionPlannerTest, ProgressFromWorkersWhileTheMessageThreadChangesJobs)
{
    model->loadPresets();
    const Ids items = { importedItem(clip("a.mov", "64x48", 0.4)), importedItem(clip("b.mov", "64x48", 0.4)),
                        importedItem(clip("c.mov", "64x48", 0.4)) };
    const Ids jobIds = planner->execute(planner->addDestinations(items, 0));
    ASSERT_EQ(jobIds.size(), 3u);
    // Shared ownership keeps each tracker alive for its worker after the planner has dropped the
    // job.
    std::vector<std::shared_ptr<ConversionTracker>> trackers;
    for (long long id : jobIds)
        trackers.push_back(planner->findJob(id));

    const zk::ThreadID messageThread = zk::currentThreadID();
    // Atomic because an immediate delegate runs on whichever thread emits, and finding out which
    // one that is forms part of the test.
    std::atomic<int> recomputations{ 0 }, elsewhere{ 0 };
    zk::Delegate<zk::optional<double>> counter(
        [&](zk::optional<double>) {
            ++recomputations;
            if (zk::currentThreadID() != messageThread)
                ++elsewhere;
        },
        zk::TTM_IMMEDIATE);
    planner->getProgressSignal().valueChanged.attachDelegate(&counter);

    std::atomic<bool> stop{ false };
    std::atomic<long> reports{ 0 };
    // From the first thread to the joins the checks are EXPECT, not ASSERT: a fatal one would
    // return past the joins, and destroying a joinable std::thread ends the program.
    std::vector<std::thread> workers;
    for (const auto& t : trackers)
        workers.emplace_back([&, t] {
            // The tracker is captured by value, the flag and the counter by reference; the joins
            // below end the workers before those locals go.
            for (long i = 0; !stop.load(); ++i)
            {
                // Runs from 0.000 to 0.999 and starts over, so nearly every report is a change and
                // no job looks complete.
                t->setProgress(double(i % 1000) / 1000.0);
                ++reports;
            }
        });
    // Counts from the present total, so every stage sees fresh reports made after the last change.
    // The message thread pumps while it waits, which mixes recomputations with the reports.
    const auto waitForReports = [&](long more) {
        const long target = reports.load() + more;
        return pumpUntil([&] { return reports.load() >= target; }, std::chrono::seconds(60));
    };

    const auto counted = [&] { pump(); };
    EXPECT_TRUE(waitForReports(3000));
    counted();
    // The worker of this job goes on reporting to a job the planner no longer has.
    planner->removeJob(jobIds[0]);
    EXPECT_TRUE(waitForReports(3000));
    counted();
    trackers[1]->setState(ConversionTracker::Done);
    counted();
    // The second job is the only one of its item and is Done, so it goes here, while the third
    // stays.
    planner->clearFinishedJobs();
    EXPECT_TRUE(waitForReports(3000));
    counted();
    // The first id in this list is already gone and must do no harm; the other is the last job.
    planner->removeJobs({ jobIds[1], jobIds[2] });
    // Both baselines are taken after the last job has gone, so the bound below covers the stage
    // without jobs alone.
    const int before = recomputations.load();
    const int pumpsBefore = pumps;
    EXPECT_TRUE(waitForReports(30000));
    for (int i = 0; i < 5; ++i)
        counted();
    stop = true;
    for (auto& w : workers)
        w.join();
    // With the workers joined no new report can arrive, so this pump delivers whatever was still
    // queued before the counts are read.
    pump();
    EXPECT_EQ(elsewhere.load(), 0) << "progress is recomputed on the message thread only";
    // Thirty thousand reports while no job is left ask for at most one recomputation a run.
    EXPECT_LE(recomputations.load() - before, pumps - pumpsBefore + 1);
    EXPECT_EQ(planner->getNumJobs(), 0u);
    EXPECT_FALSE(planner->getProgressSignal().getValue());
}

} // namespace
