// The reader source on files the ffmpeg tool makes at test time (a colour-coded H.264 clip, PNG
// sequences, one PNG), through the root's video-source manager, its data driver and the core's
// worker and message threads: loading in the saved thread mode with its progress and failures,
// the saved state, autonomy of stills, driver registration, frames read back, and reader swaps.

#include "MediaTestSupport.h"
#include "SourceTestSupport.h"
#include "WorkerGate.h"

#include "ZKVideoSourceManager.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParameter.h"
#include "params/xml/ZKXmlTools.h"
#include "video/formats/ZKSelfTimedVideoFormatReader.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"
#include "video/sources/ZKVideoSourceDataDriver.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sourcetest;
using zk::VideoFormatReaderSource;
using SourcePtr = std::unique_ptr<zk::VideoSource, zk::GfxObjectDeleter>;

// A file or folder made once per process in the scratch folder; empty when the tool failed.
std::string fixture(const std::string& name, const zk::testing::Argv& arguments, const std::string& output = "")
{
    // The cache goes by name alone, so two fixtures must not share a name: the second would get
    // the first one's file whatever its arguments. A failure is remembered as an empty path, so
    // the tool is not run again for it.
    static std::map<std::string, std::string> made;
    if (auto it = made.find(name); it != made.end())
        return it->second;
    std::string path = mediatest::scratch().file(name);
    // With an output pattern the name is a folder: the tool writes into seq3/img_%03d.png, but
    // callers get the path of seq3 itself, which is what the sequence reader opens.
    const std::string target = output.empty() ? path : path + "/" + output;
    std::error_code ec;
    // ffmpeg does not create missing folders. The error code keeps this call from throwing; a
    // folder that could not be made shows up as a failed write just below.
    if (!output.empty())
        std::filesystem::create_directories(path, ec);
    if (!mediatest::ffmpegWrites(target, arguments))
        path.clear();
    made[name] = path;
    return path;
}

// Ten frames at 10 fps; frame n is flat red n x 25, green 0, blue 128.
std::string colourClip()
{
    // Red climbs to 9 x 25 = 225, so it never wraps, and neighbouring frames lie 25 apart, enough
    // to tell them from each other after lossy coding.
    return fixture("coded.mov", { "-f", "lavfi", "-i", "color=c=black:s=64x48:r=10:d=1", "-vf",
                                  "format=rgb24,geq=r='N*25':g=0:b=128", "-c:v", "libx264", "-pix_fmt", "yuv420p" });
}

std::string sequence3()
{
    // Three seconds at one frame per second give three files.
    return fixture("seq3", mediatest::words("-f lavfi -i color=c=red:s=16x16:r=1:d=3 -frames:v 3"), "img_%03d.png");
}

std::string sequence1()
{
    // The same kind of folder with a single picture in it, to show that it is treated as a still
    // and not as a sequence.
    return fixture("seq1", mediatest::words("-f lavfi -i color=c=blue:s=16x16:r=1:d=1 -frames:v 1"), "img_%03d.png");
}

std::string still()
{
    return fixture("still.png", mediatest::words("-f lavfi -i color=c=green:s=16x16:r=1:d=1 -frames:v 1"));
}

std::string junk()
{
    const std::string path = mediatest::scratch().file("junk.mov");
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // text is on disk before the path is returned.
    std::ofstream(path) << "not a movie at all";
    return path;
}

std::string stateXml(const std::string& childAttributes, const std::string& childBody = "")
{
    // Attributes and body are pasted in as they are, so callers pass ready XML, and a path put
    // into fileName must not contain a quote, an ampersand or a less-than sign.
    return "<VideoSource name=\"VideoSource\" width=\"0\" height=\"0\" type=\"VideoFormatReaderSource\">"
           "<VideoFormatReaderSource " +
           childAttributes + ">" + childBody + "</VideoFormatReaderSource></VideoSource>";
}

std::string fileAttribute(const std::string& path)
{
    return "fileName=\"" + path + "\"";
}

// A self-timed reader without a player: it initialises and reads like any reader.
class PlayerlessReader : public zk::SelfTimedVideoFormatReader
{
public:
    // No file is opened, so the size and the valid flag, which a real reader would take from its
    // file, are set by hand.
    PlayerlessReader() : zk::SelfTimedVideoFormatReader(zk::File("/nowhere/self.mov"), "Playerless", "Playerless")
    {
        width = 16;
        height = 16;
        valid = true;
    }
    zk::SelfTimedPlayer* createPlayerFromPath(const char*) override { return nullptr; }
    // Calls the base reader's init by name and so steps over the self-timed class's own, as there
    // is no player to start.
    bool init(int w, int h) override { return zk::VideoFormatReader::init(w, h); }
    bool readFrame(const zk::Positions&) override { return true; }
};

class ReaderSourceTest : public SourceRootTest
{
protected:
    zk::VideoSourceManager& manager() { return *root->getVideoSourceManager(); }

    void SetUp() override
    {
        // The base class goes first because it provides the root that manager() reads.
        SourceRootTest::SetUp();
        ASSERT_NE(root->getVideoSourceManager(), nullptr);
        manager().init(false);
    }

    SourcePtr fromXml(const std::string& xml)
    {
        zk::XmlDocumentPtr doc = zk::XmlUtils::loadXmlFromString(xml, true);
        // Null stands for two outcomes, text that does not parse and an element the manager makes
        // no source from, so callers assert on the result.
        if (!doc)
            return nullptr;
        return SourcePtr(manager().createVideoSourceFromXML(doc->first_node()));
    }

    static VideoFormatReaderSource& reader(const SourcePtr& source)
    {
        // Casting to a reference throws std::bad_cast for another kind of source. The pointer must
        // not be null, so tests check it before coming here.
        return dynamic_cast<VideoFormatReaderSource&>(*source);
    }

    SourcePtr fromFile(const std::string& path)
    {
        zk::VideoFormatReader* made = root->getVideoFormatManager()->createReaderFor(
            zk::File(path), false, zk::VideoFormatReader::Purpose::Playback, nullptr, false);
        // A missing reader is turned into a null source here, because createSource(nullptr) would
        // also write an error to the log.
        return SourcePtr(made ? manager().createSource(made) : nullptr);
    }

    // Waits (bounded) until the recorder heard the end of a load.
    static bool waitForProgressEnd(const Recorder& recorder)
    {
        // 2000 rounds of 5 ms give a load about ten seconds. Progress 1.0 is the last event of a
        // successful load, so once it is heard the whole list can be compared.
        for (int i = 0; i < 2000; ++i)
        {
            for (const Event& e : recorder.events())
                if (e.name == "progress" && e.value >= 1.0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static zk::XmlNode* childOf(zk::XmlNode* element)
    {
        // Passes a null element through as null, so one check on the result covers both a missing
        // source element and a missing child.
        return element ? element->first_node("VideoFormatReaderSource") : nullptr;
    }
};

// Compared as a whole line, so the log must match it to the letter.
const std::string kModeWarning =
    "WARNING: VideoFormatReaderSource: Could not read/recognise loading thread mode, defaulting to TTM_MESSAGE.";

TEST_F(ReaderSourceTest, LoadsInTheSavedThreadModeWithProgressFromThatThread)
{
    ASSERT_FALSE(colourClip().empty());
    const struct
    {
        const char* name;
        std::string mode;
        bool onWorker;
        size_t warnings;
    } cases[] = {
        { "threaded", "LoadingThread=\"TTM_THREADED\"", true, 0 },
        { "message", "LoadingThread=\"TTM_MESSAGE\"", false, 0 },
        { "no mode", "", false, 1 },
        { "unknown mode", "LoadingThread=\"TTM_ELSEWHERE\"", false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared in each round, so the warnings counted below belong to this case only.
        log.clear();
        // Declared before the source and therefore destroyed after it, so the source never
        // outlives its listener.
        Recorder recorder;
        SourcePtr source;
        {
            // The gate is sized to the number of task threads and lives to the end of this block.
            // The recorder has to be listening before a threaded load starts, or the first
            // progress steps would be lost and the check for no events would fail at random.
            zktest::WorkerGate gate(zk::TaskManager::Instance(4).getMaxNumTaskThreads());
            source = fromXml(stateXml(fileAttribute(colourClip()) + " " + c.mode));
            ASSERT_TRUE(source);
            EXPECT_TRUE(reader(source).listenIfLoading(recorder));
            EXPECT_TRUE(recorder.events().empty());
        }
        // A threaded load runs by itself and only needs waiting for. A message load moves only
        // when this thread runs the message tasks, so waiting for it would just time out.
        if (c.onWorker)
            ASSERT_TRUE(waitForProgressEnd(recorder));
        else
            runMessageTasks();
        // The listener hears of the size, the new reader and its availability after 0.9 and before
        // 1.0, so by the end of progress the source is usable.
        EXPECT_EQ(recorder.names(),
                  (std::vector<std::string>{ "progress 0.2", "progress 0.3", "progress 0.6", "progress 0.7",
                                             "progress 0.8", "progress 0.9", "resized", "readerChanged", "available",
                                             "progress 1.0" }));
        for (const Event& e : recorder.events())
        {
            if (c.onWorker)
                EXPECT_NE(e.thread, zk::currentThreadID()) << e.name;
            else
                EXPECT_EQ(e.thread, zk::currentThreadID()) << e.name;
        }
        // A missing mode and an unknown one are handled alike: one warning, then the load on the
        // message thread, as the onWorker column says.
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(size_t(std::count(lines.begin(), lines.end(), kModeWarning)), c.warnings);
        EXPECT_EQ(source->getWidth(), 64);
        EXPECT_EQ(source->getHeight(), 48);
        EXPECT_EQ(source->getDescription(), "coded.mov");
        EXPECT_TRUE(reader(source).enforceReaderAvailability());
        // With the load finished there is nothing left to listen for, so the answer turns from
        // true to false.
        EXPECT_FALSE(reader(source).listenIfLoading(recorder));
    }
}

TEST_F(ReaderSourceTest, FailedLoadsNameTheirReasonAndReplayIt)
{
    const std::string missing = mediatest::scratch().file("gone.mov");
    const std::vector<std::string> tail = { "progress 0.2", "progress 0.3", "progress 0.6", "progress 0.9" };
    // The first column of events is what a listener hears during the load, the second what it
    // hears afterwards. Without a file name the load stops after 0.2 and sends no closing
    // progress, and its failure number differs between the two: 0 at first, 3 in the replay.
    const struct
    {
        const char* name;
        std::string attributes;
        std::vector<std::string> heard;
        std::vector<std::string> replayed;
    } cases[] = {
        { "no file name", "LoadingThread=\"TTM_MESSAGE\"", { "progress 0.2", "failed 0" }, { "failed 3", "progress 1.0" } },
        { "unreadable", fileAttribute(junk()) + " LoadingThread=\"TTM_MESSAGE\"",
          { "progress 0.2", "progress 0.3", "progress 0.6", "progress 0.9", "failed 2", "progress 1.0" },
          { "failed 2", "progress 1.0" } },
        { "missing", fileAttribute(missing) + " LoadingThread=\"TTM_MESSAGE\"",
          { "progress 0.2", "progress 0.3", "progress 0.6", "progress 0.9", "failed 3", "progress 1.0" },
          { "failed 3", "progress 1.0" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One recorder listens from the start, the other joins only when the load has failed.
        Recorder loading, late;
        SourcePtr source = fromXml(stateXml(c.attributes));
        ASSERT_TRUE(source);
        EXPECT_TRUE(reader(source).listenForAvailability(loading, false));
        // All cases use message mode, so the load runs here, on this thread, and the events can be
        // compared without waiting.
        runMessageTasks();
        EXPECT_EQ(loading.names(), c.heard);
        EXPECT_EQ(reader(source).getVideoFormatReader(), nullptr);
        // Without a reader the description falls back to this fixed text; a loaded source is
        // described by its file's name.
        EXPECT_EQ(source->getDescription(), "File Source");

        // Afterwards the outcome is replayed to every listener, and the answer is false.
        loading.clear();
        // Joining late sends the outcome again to the earlier listener as well, which is why that
        // one was cleared just above.
        EXPECT_FALSE(reader(source).listenForAvailability(late, false));
        EXPECT_EQ(late.names(), c.replayed);
        EXPECT_EQ(loading.names(), c.replayed);
    }
    // The log is not cleared between the cases, so the line left by the first one can still be
    // found here.
    EXPECT_TRUE(log.contains("WARNING: getReaderFile: 'fileName' attribute could not be read, cannot know filename."));

    // An element without the reader's child is no reader source.
    EXPECT_FALSE(fromXml("<VideoSource name=\"VideoSource\" type=\"VideoFormatReaderSource\"/>"));
    EXPECT_TRUE(log.containsText("ERROR: createFromXML: VideoFormatReaderSource node could not be found, cannot create "
                                 "reader source."));
}

TEST_F(ReaderSourceTest, MissingFileKeepsItsSavedStateThroughWriteAndRead)
{
    // No reader can be opened for this file, so the size, the mode and the alpha setting in the
    // rewritten element can come only from what was saved.
    const std::string attributes = fileAttribute(mediatest::scratch().file("gone.mov")) +
                                   " isSequence=\"0\" LoadingThread=\"TTM_MESSAGE\" width=\"33\" height=\"44\"";
    const std::string body = "<Params name=\"Settings\"><Param name=\"Alpha Type\" value=\"1\"/></Params>";
    zk::XmlDocumentPtr original = zk::XmlUtils::loadXmlFromString(stateXml(attributes, body), true);
    ASSERT_TRUE(original);
    // The expected text goes through the same parser and printer as the result, so spacing and
    // quoting cannot make them differ. Only the reader's child is compared, not the VideoSource
    // element around it.
    const std::string savedChild = zk::XmlUtils::nodeToString(childOf(original->first_node()));

    SourcePtr source = fromXml(stateXml(attributes, body));
    ASSERT_TRUE(source);
    zk::XmlPool pool;
    zk::XmlNode* written = source->writeState(pool, true); // completes the load first
    ASSERT_NE(childOf(written), nullptr);
    EXPECT_EQ(zk::XmlUtils::nodeToString(childOf(written)), savedChild);

    // The second round starts from the written text, not from the original, and would reveal a
    // loss or change that builds up with each save.
    SourcePtr again = fromXml(zk::XmlUtils::nodeToString(written));
    ASSERT_TRUE(again);
    zk::XmlPool pool2;
    zk::XmlNode* rewritten = again->writeState(pool2, true);
    EXPECT_EQ(zk::XmlUtils::nodeToString(childOf(rewritten)), savedChild);
    EXPECT_EQ(reader(again).getReaderFile(), mediatest::scratch().file("gone.mov"));
}

TEST_F(ReaderSourceTest, StillsRunAutonomouslyAndSequencesSaveTheirFrameCount)
{
    ASSERT_FALSE(still().empty());
    ASSERT_FALSE(sequence1().empty());
    ASSERT_FALSE(sequence3().empty());
    ASSERT_FALSE(colourClip().empty());
    auto sequenceReader = [&](const std::string& folder) {
        return root->getVideoFormatManager()->createReaderForImageSequence(zk::File(folder));
    };
    // Readers are made by functions, so each is opened only in its own round and is handed to its
    // source straight away. A null in the last two columns means the attribute must be absent.
    const struct
    {
        const char* name;
        std::function<zk::VideoFormatReader*()> make;
        bool autonomous;
        const char* isSequence;
        const char* frameCount;
    } cases[] = {
        { "one still", [&] { return root->getVideoFormatManager()->createReaderFor(
                                 zk::File(still()), false, zk::VideoFormatReader::Purpose::Playback, nullptr, false); },
          true, nullptr, nullptr },
        { "sequence of one", [&] { return sequenceReader(sequence1()); }, true, nullptr, nullptr },
        { "sequence of three", [&] { return sequenceReader(sequence3()); }, false, "1", "3" },
        { "movie", [&] { return root->getVideoFormatManager()->createReaderFor(
                             zk::File(colourClip()), false, zk::VideoFormatReader::Purpose::Playback, nullptr, false); },
          false, nullptr, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zk::VideoFormatReader* made = c.make();
        ASSERT_NE(made, nullptr);
        SourcePtr source(manager().createSource(made));
        ASSERT_TRUE(source);
        auto& positionable = reader(source);
        // Turning autonomy off has no effect on a single picture: the still and the sequence of
        // one keep answering true, while the longer sequence and the movie answer false.
        positionable.setRunsAutonomously(false);
        EXPECT_EQ(positionable.runsAutonomously(), c.autonomous);
        positionable.setRunsAutonomously(true);
        EXPECT_TRUE(positionable.runsAutonomously());
        positionable.setRunsAutonomously(false);

        zk::XmlPool pool;
        zk::XmlNode* child = childOf(source->writeState(pool, true));
        ASSERT_NE(child, nullptr);
        const auto isSequence = zk::readFirstAttribute(child, "isSequence");
        const auto frameCount = zk::readFirstAttribute(child, "frameCount");
        // A folder with one picture is saved like a plain still, with neither attribute. Only the
        // sequence of three is marked, with isSequence 1 and frameCount 3.
        EXPECT_EQ(isSequence.has_value(), c.isSequence != nullptr);
        EXPECT_EQ(frameCount.has_value(), c.frameCount != nullptr);
        if (c.isSequence)
        {
            EXPECT_EQ(*isSequence, c.isSequence);
            EXPECT_EQ(*frameCount, c.frameCount);
        }
        EXPECT_TRUE(zk::readFirstAttribute(child, "LoadingThread").has_value());
    }

    // A saved sequence opens its folder again.
    SourcePtr saved(manager().createSource(sequenceReader(sequence3())));
    zk::XmlPool pool;
    SourcePtr restored = fromXml(zk::XmlUtils::nodeToString(saved->writeState(pool, true)));
    ASSERT_TRUE(restored);
    // No message tasks are run in between, so the reader has to be there by the time this call
    // returns.
    zk::VideoFormatReader* reopened = reader(restored).getVideoFormatReader();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->getTotalFrames(), 3);
}

// Readers that fetch frames ahead themselves (movies, sequences) and self-timed ones never join;
// of the others only those created to join do.
TEST_F(ReaderSourceTest, OnlyRegisteredFrameTimedReadersJoinTheDriver)
{
    ASSERT_FALSE(colourClip().empty());
    zk::VideoSourceDataDriver& driver = manager().getDataDriver();
    auto open = [&](const std::string& path) -> zk::VideoFormatReader* {
        return root->getVideoFormatManager()->createReaderFor(zk::File(path), false,
                                                              zk::VideoFormatReader::Purpose::Playback, nullptr, false);
    };
    // The flag passed to create asks for the driver, but it is not enough: the sequence and the
    // self-timed reader both pass true and still stay out.
    const struct
    {
        const char* name;
        std::function<VideoFormatReaderSource*()> make;
        bool registered;
    } cases[] = {
        { "on request, driver wanted", [&] { return VideoFormatReaderSource::create(new OnRequestReader(), true); }, true },
        { "on request, no driver", [&] { return VideoFormatReaderSource::create(new OnRequestReader(), false); }, false },
        { "buffering sequence", [&] { return VideoFormatReaderSource::create(open(sequence3()), true); }, false },
        { "self-timed", [&] { return VideoFormatReaderSource::create(new PlayerlessReader(), true); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SourcePtr source(c.make());
        ASSERT_TRUE(source);
        EXPECT_EQ(source->getSourceInfo().getUniqueId(), "VideoFormatReaderSource");
        // The return value of updateVideo tells whether the driver has a source to serve. False
        // here shows that creating a source does not register it and that the round before left
        // nothing behind.
        EXPECT_FALSE(driver.updateVideo());
        ASSERT_TRUE(source->init(*renderer));
        EXPECT_EQ(driver.updateVideo(), c.registered);
        source->release();
        EXPECT_FALSE(driver.updateVideo());
        // The next update initialises again.
        source->update(tick(10.0, 2), zk::Positions::fromPhase(0.0));
        EXPECT_EQ(driver.updateVideo(), c.registered);
        // A second init on a source that has already joined must not upset its registration; the
        // check after the reset would catch an entry left over.
        source->init(*renderer);
        EXPECT_EQ(driver.updateVideo(), c.registered);
        // Dropped without release: it leaves the driver as it goes (the GPU-object manager
        // deletes it on its next passes).
        source.reset();
        root->executeRenderTask();
        root->executeMessageTask();
        EXPECT_FALSE(driver.updateVideo());
    }
    EXPECT_EQ(manager().createSource(nullptr), nullptr);
    // The match covers the whole line, including the number in it and the leading spaces.
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in createSource(268): You cannot create a source with no reader."));
}

// Through the FFmpeg reader, which follows the positions frame by frame (the registry's choice for
// playing H.264, the self-timed player, runs on its own clock).
TEST_F(ReaderSourceTest, FramesReadBackWithTheColourOfTheFrameAskedFor)
{
    ASSERT_FALSE(colourClip().empty());
    // The reader is created with a reference to this format, which is declared before the source
    // and so is destroyed after it.
    zk::VideoFormatFFMPEG format(false);
    zk::VideoFormatReader* made = zk::VideoFormatReaderFFMPEG::create(format, zk::File(colourClip()),
                                                                       zk::VideoFormatReader::Purpose::Playback);
    ASSERT_NE(made, nullptr);
    SourcePtr source(manager().createSource(made));
    ASSERT_TRUE(source);
    ASSERT_EQ(source->getWidth(), 64);
    // Counters from 2: a new source counts as having seen a snapshot's first counter (1).
    uint64_t counter = 2;
    // The order jumps ahead, reaches the last frame and then goes back, so a reader that only ever
    // moved forward would fail on frame 2.
    for (int frame : { 0, 3, 7, 9, 2 })
    {
        SCOPED_TRACE(frame);
        // The half aims at the middle of a frame: frame 7 gives phase 0.75, midway between 0.7 and
        // 0.8, so rounding cannot slip to a neighbour.
        source->update(tick(double(counter) * 10.0, counter), zk::Positions::fromPhase((frame + 0.5) / 10.0));
        // Each update needs a new counter, or the source would take it for a snapshot it has
        // already seen.
        ++counter;
        const zk::TextureRef texture = source->produceFrame(*renderer);
        recycle();
        ASSERT_TRUE(texture);
        const Rgba p = pixelOf(texture, 32, 24);
        // Frame 7 should show red 175. Its neighbours have 150 and 200, so a tolerance of 8
        // absorbs the coding loss but not a wrong frame.
        EXPECT_TRUE(near(p, { uint8_t(frame * 25), 0, 128, 255 }, 8)) << text(p);
    }
}

TEST_F(ReaderSourceTest, ReaderSwapKeepsTheSettings)
{
    ASSERT_FALSE(colourClip().empty());
    SourcePtr source = fromFile(colourClip());
    ASSERT_TRUE(source);
    auto& readerSource = reader(source);
    zk::VideoFormatReader* first = readerSource.getVideoFormatReader();
    ASSERT_NE(first, nullptr);
    // Both settings are made on the first reader only; whatever the later readers report must have
    // been carried over by the swaps.
    first->getAlphaTypeParam()->setValue(zk::VideoFormatReader::ALPHA_STRAIGHT, zk::ValueChangeInfo());
    first->getRunsAutonomouslyParam()->setValue(true, zk::ValueChangeInfo());

    readerSource.ensureSampleAccurateReader();
    zk::VideoFormatReader* second = readerSource.getVideoFormatReader();
    ASSERT_NE(second, nullptr);
    // After the swap the old pointer serves only as an address to compare and is not followed, as
    // its reader may be gone.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getAlphaType(), zk::VideoFormatReader::ALPHA_STRAIGHT);
    EXPECT_TRUE(second->getRunsAutonomouslyParam()->getValue());

    // Going back makes another new reader, so the settings have to survive a second transfer, this
    // time from the second reader.
    readerSource.ensureNonSampleAccurateReader();
    zk::VideoFormatReader* third = readerSource.getVideoFormatReader();
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, second);
    EXPECT_EQ(third->getAlphaType(), zk::VideoFormatReader::ALPHA_STRAIGHT);
    // The source must show the settings of the reader now in use, not those of one that was
    // swapped out.
    EXPECT_EQ(source->getSettings(), third->getSettings());
}

} // namespace
