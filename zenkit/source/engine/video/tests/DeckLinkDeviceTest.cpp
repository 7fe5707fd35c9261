// DeckLink cards as capture devices over the fake DeckLink API: discovery and unique names,
// duplex arbitration between input and output, the input's modes, connections, sub-device names,
// format detection and frame hand-over, and the output's preroll, timecodes and schedule
// corrections on the card's clock.

#include "core/tests/LogCapture.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLink.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkEnumerator.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkInput.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkOutput.h"
#include "video/sources/capture/decklink/fake/ZKFakeDeckLink.h"
#include "params/parameters/ZKParamContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zk::fake;
namespace dl = decklink;
using zk::CaptureDevice;
using zk::CaptureDeviceDeckLink;
using zk::CaptureDeviceDeckLinkEnumerator;
using zk::CaptureDeviceDeckLinkInput;
using zk::CaptureDeviceDeckLinkOutput;

// Runs the DeckLink capture classes against a scripted driver and compares three views of the
// result: the stream's own state, what the card was told, and the log. The base fixture holds the
// driver, installs it as the API, and gets devices either through an enumerator or directly from a
// card; two derived fixtures add a ready input or output. Tests plug cards, open streams, then
// feed frames or step the card's clock. Much of that work finishes elsewhere, so a test waits for
// notifications or for the card to go idle before it reads results. Teardown then compares the
// driver's live objects with the cards' own, so a test must have dropped its streams and devices
// by then.
constexpr DeckLinkDisplayMode Hi50 = DeckLinkFourCC("Hi50");
constexpr DeckLinkDisplayMode Hp25 = DeckLinkFourCC("Hp25");
constexpr DeckLinkDisplayMode hp50 = DeckLinkFourCC("hp50");
constexpr DeckLinkDisplayMode ntsc = DeckLinkFourCC("ntsc");
constexpr DeckLinkDisplayMode nt23 = DeckLinkFourCC("nt23");
constexpr DeckLinkDisplayMode ntsp = DeckLinkFourCC("ntsp");

// Gives the mode's row in the DisplayModes table. The video format parameter holds this same row
// as its value, so tests both set it and compare against it.
int rowOf(DeckLinkDisplayMode mode)
{
    return CaptureDeviceDeckLink::findDisplayModeRow(mode);
}

// Leaves the rest of the configuration at its defaults. Half duplex is the default here, so
// opening one side of such a card blocks the other; a test that needs both at once passes
// duplexFull.
DeckLinkCardConfig cardNamed(const std::string& name, int64_t duplex = dl::duplexHalf)
{
    DeckLinkCardConfig c;
    c.displayName = name;
    c.duplex = duplex;
    return c;
}

// Counts the changes a stream announces.
struct StreamChanges : zk::CaptureStreamListener
{
    // Atomic, so the count stays right whichever thread announces a change.
    std::atomic<int> count{ 0 };
    void onCaptureStreamChanged(zk::CaptureStream&) override { ++count; }
};

// Shared ground for the card tests. A test adds cards, then either sets enumerator and calls
// refresh(), or calls deviceFor() for one card. Streams and devices kept in a test's own variables
// go with the test body; those kept in a derived fixture must be reset before this TearDown runs,
// or the object count at its end will not settle.
class DeckLinkDeviceTest : public ::testing::Test
{
protected:
    // Lets go in a fixed order: the listed devices, then the enumerator, and after that the counts
    // are compared. Counting earlier would include references that are still rightly held.
    void TearDown() override
    {
        devices.clear();
        enumerator.reset();
        // Compared with the count taken when the fixture was built, not with zero, so strings
        // outstanding before the test do not matter.
        EXPECT_EQ(zk::deckLinkStringsOutstanding(), strings);
        // Every reference the streams and the enumerator took has been given back: only the
        // cards' own objects are left.
        const auto own = [this] {
            // One object for a card that is plugged in, plus the frames pooled by its input, which
            // are counted for unplugged cards too. With one plugged card pooling 3 frames and one
            // unplugged card pooling none, the sum is 1 + 3 + 0 = 4.
            int64_t count = 0;
            for (auto* c : cards)
                count += (c->isPlugged() ? 1 : 0) + int64_t(c->input().pooledFrames());
            return count;
        };
        // Polled instead of compared once, because the last references may be given back a little
        // later on another thread. own() is worked out again at each poll, so a pool that changes
        // meanwhile is followed.
        EXPECT_TRUE(driver.waitUntil([&] { return driver.liveObjects() == own(); }))
            << driver.liveObjects() << " live, " << own() << " the cards' own";
    }

    // The driver keeps the card and this fixture only its address. The address stays in the list
    // after an unplug, which lets a test plug the same card in again and lets TearDown still ask
    // it for its pooled frames.
    FakeDeckLinkCard& add(DeckLinkCardConfig config, bool plugged = true)
    {
        cards.push_back(&driver.addCard(std::move(config), plugged));
        return *cards.back();
    }

    // The enumerator's view after every notification so far.
    bool refresh()
    {
        // Without this wait the list could be read before an arrival or removal had been
        // delivered. The result is the enumerator's own answer to whether the list changed, so
        // tests check it as well as the devices. The enumerator must have been created first.
        EXPECT_TRUE(driver.waitForNotifications());
        return enumerator->updateDeviceList(devices);
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& d : devices)
            out.push_back(d->getName());
        return out;
    }

    // A device made directly for a card, as the enumerator makes them.
    std::shared_ptr<CaptureDeviceDeckLink> deviceFor(FakeDeckLinkCard& card, const std::string& name = "DeckLink Card")
    {
        // Goes past the enumerator, so neither its numbering of equal names nor its skipping of
        // inactive cards applies. The device's name is the argument, not the card's configured
        // name: a card set up as "DeckLink Playout" still shows up as "DeckLink Card" in the
        // output's error messages.
        return std::make_shared<CaptureDeviceDeckLink>(card.instance(), name);
    }

    // Locks the device's first input and casts it to the DeckLink type; another type or an expired
    // stream gives null, which callers assert against. The result shares ownership, so the stream
    // lives on after its device until the caller lets go.
    static std::shared_ptr<CaptureDeviceDeckLinkInput> inputOf(CaptureDevice& device)
    {
        return std::dynamic_pointer_cast<CaptureDeviceDeckLinkInput>(device.getInput(0).lock());
    }
    static std::shared_ptr<CaptureDeviceDeckLinkOutput> outputOf(CaptureDevice& device)
    {
        return std::dynamic_pointer_cast<CaptureDeviceDeckLinkOutput>(device.getOutput(0).lock());
    }

    // Declared first and so destroyed last: messages logged while the other members go away still
    // find the capture in place.
    zktest::LogCapture log;
    FakeDeckLinkDriver driver;
    // Depends on its place among the members. It needs the driver built before it, and since
    // members are destroyed in reverse, the devices and the enumerator below go while the API is
    // still installed.
    zk::ScopedDeckLinkAPI api{ &driver };
    std::shared_ptr<CaptureDeviceDeckLinkEnumerator> enumerator;
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    std::vector<FakeDeckLinkCard*> cards;
    // Taken while the fixture is constructed, before a test body can make the streams and
    // enumerators whose strings TearDown accounts for.
    const int64_t strings = zk::deckLinkStringsOutstanding();
};

// ----------------------------------------------------------------------------------------------
// Discovery

TEST(DeckLinkEnumerator, WithoutTheAPIListsNothingAndSaysWhy)
{
    // A plain TEST with its own log capture: the fixture would install the driver, and here there
    // must be no API to create the discovery object from.
    zktest::LogCapture log;
    auto enumerator = CaptureDeviceDeckLinkEnumerator::create();
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    EXPECT_FALSE(enumerator->updateDeviceList(devices));
    EXPECT_TRUE(devices.empty());
    EXPECT_TRUE(log.contains("   INFO: Could not create instance of IDeckLinkDiscovery - DeckLink drivers may not be "
                             "installed or not up-to-date."));
    EXPECT_FALSE(log.containsText("DeckLink driver version"));
}

TEST_F(DeckLinkDeviceTest, TheAPIVersionIsLoggedAndEveryCardArrivesOnce)
{
    // One byte per part of the version: 0x0B is 11, 0x02 is 2 and 0x03 is 3, logged as 11.2.3. The
    // last byte is not part of the text.
    driver.setAPIVersion(0x0B020300);
    add(cardNamed("DeckLink Duo"));
    // Created after the card was plugged in, so this also covers cards that are present before
    // discovery starts.
    enumerator = CaptureDeviceDeckLinkEnumerator::create();
    EXPECT_TRUE(refresh());
    EXPECT_TRUE(log.contains("   INFO: DeckLink driver version: 11.2.3"));
    EXPECT_FALSE(log.containsText("Could not create instance"));
    EXPECT_EQ(names(), std::vector<std::string>{ "DeckLink Duo" });
    EXPECT_EQ(devices[0]->getBrand(), "DeckLink");
    EXPECT_EQ(devices[0]->getUniqueId(), "DeckLink Duo");
}

TEST_F(DeckLinkDeviceTest, CardsOfOneNameAreNumberedAndAReturningCardTakesItsNameBack)
{
    auto& first = add(cardNamed("DeckLink Mini"));
    add(cardNamed("DeckLink Mini"));
    enumerator = CaptureDeviceDeckLinkEnumerator::create();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(names(), (std::vector<std::string>{ "DeckLink Mini", "DeckLink Mini 2" }));

    // Nothing changed: the same objects.
    const std::vector<std::shared_ptr<CaptureDevice>> before = devices;
    // A refresh without news must return false and leave the same objects in place, since
    // replacing them would cut off streams in use.
    EXPECT_FALSE(refresh());
    EXPECT_EQ(devices, before);

    driver.unplug(first);
    EXPECT_TRUE(refresh());
    ASSERT_EQ(devices.size(), 1u);
    // The remaining card keeps its device object and its number. It is not renamed to the plain
    // name that has just become free, because names identify the devices to their users.
    EXPECT_EQ(devices[0], before[1]);
    EXPECT_EQ(names(), std::vector<std::string>{ "DeckLink Mini 2" });

    driver.plug(first);
    EXPECT_TRUE(refresh());
    // The returning card is appended, not put back in its old place, and gets the lowest free form
    // of its name: "DeckLink Mini 2" is taken, the plain name is not.
    EXPECT_EQ(names(), (std::vector<std::string>{ "DeckLink Mini 2", "DeckLink Mini" }));
    EXPECT_EQ(devices[0], before[1]);

    // Unplugged and back between two refreshes: the name is freed before the card is named.
    driver.unplug(first);
    driver.plug(first);
    // Reports a change although the names come out as they were. Had the arrival been handled
    // before the removal, both names would still be taken and the card would get a third one.
    EXPECT_TRUE(refresh());
    EXPECT_EQ(names(), (std::vector<std::string>{ "DeckLink Mini 2", "DeckLink Mini" }));
}

// A stream someone still holds when its card goes (a source between looking its input up and
// opening it) outlives the device: it is closed and cut off from it, so opening it fails instead
// of reaching a device that is gone.
TEST_F(DeckLinkDeviceTest, AStreamStillHeldWhenItsCardGoesIsCutOffFromTheDevice)
{
    // Full duplex matters here. On a half duplex card the open input would block the output, and
    // the failed output->open() below could be put down to that instead of to the lost device.
    auto& card = add(cardNamed("DeckLink Held", dl::duplexFull));
    enumerator = CaptureDeviceDeckLinkEnumerator::create();
    ASSERT_TRUE(refresh());
    ASSERT_EQ(devices.size(), 1u);
    std::shared_ptr<CaptureDeviceDeckLinkInput> input = inputOf(*devices[0]);
    std::shared_ptr<CaptureDeviceDeckLinkOutput> output = outputOf(*devices[0]);
    ASSERT_TRUE(input && output);
    ASSERT_TRUE(input->open());

    driver.unplug(card);
    EXPECT_TRUE(refresh());
    // The list has given up the device by now, so only the two stream pointers held by this test
    // keep the input and the output alive.
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(input->getStreamOpenCount(), 0) << "closed as the device went";
    EXPECT_FALSE(input->open());
    EXPECT_FALSE(output->open());
    // The close on removal must reach the card too, not just reset the stream's open count.
    EXPECT_FALSE(card.input().state().enabled);
}

TEST_F(DeckLinkDeviceTest, CardsThatCannotBeUsedAreLeftOutWithAReason)
{
    // Each line is the full log message with its level prefix, so a changed wording or spacing
    // shows up here as a failure.
    const struct
    {
        const char* name;
        DeckLinkCardConfig config;
        const char* line;
    } cases[] = {
        { "no name", cardNamed(""), "   INFO: Not adding unnamed DeckLink device to the list DeckLink capture devices." },
        { "no streams",
          [] {
              auto c = cardNamed("DeckLink Mute");
              c.hasInput = false;
              c.hasOutput = false;
              return c;
          }(),
          "   INFO: Not adding DeckLink device DeckLink Mute because it has no inputs or outputs." },
        { "duplex inactive", cardNamed("DeckLink Quad", dl::duplexInactive),
          "   INFO: >>>Skipping decklink device: DeckLink Quad -- DeckLink Quad because it's marked in duplex "
          "inactive." },
    };
    // One enumerator serves the three cases, so whatever a skipped card left behind in it would
    // disturb the cases after it.
    enumerator = CaptureDeviceDeckLinkEnumerator::create();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.clear();
        auto& card = add(c.config);
        // A card that is left out does not count as a change. The same holds for its removal
        // below: the list had no device for it.
        EXPECT_FALSE(refresh());
        EXPECT_TRUE(devices.empty());
        EXPECT_TRUE(log.contains(c.line));
        driver.unplug(card);
        EXPECT_FALSE(refresh());
    }
    // A left-out card holds no name: a usable card of that name gets it plain.
    add(cardNamed("DeckLink Quad"));
    EXPECT_TRUE(refresh());
    EXPECT_EQ(names(), std::vector<std::string>{ "DeckLink Quad" });
}

// ----------------------------------------------------------------------------------------------
// Duplex arbitration

TEST_F(DeckLinkDeviceTest, HalfDuplexCardsRunOneSideAtATimeAndFullDuplexCardsBoth)
{
    // The steps of a scenario, so that the table below can spell out an order of opens and closes.
    enum Op
    {
        OpenInput,
        OpenOutput,
        CloseInput,
        CloseOutput
    };
    struct Step
    {
        Op op;
        bool opens;                 // for the open steps
        // 0 is available, with an empty reason; 1 is blocked, with the reason naming the side in
        // the way. The state says whether a side may be opened, not whether it is open: after
        // OpenInput on a half duplex card the input itself still reads 0 and the output 1.
        int inputState, outputState; // availability after the step
        const char* inputReason;
        const char* outputReason;
    };
    // Half duplex, input first: opening the input puts the output at 1, the output's open is then
    // refused and changes nothing, closing the input brings both back to 0, and now the output
    // opens and blocks the input in turn. Full duplex stays at 0 for both sides throughout.
    const struct
    {
        const char* name;
        int64_t duplex;
        std::vector<Step> steps;
    } cases[] = {
        { "half duplex, input first",
          dl::duplexHalf,
          { { OpenInput, true, 0, 1, "", "Already in use by input." },
            { OpenOutput, false, 0, 1, "", "Already in use by input." },
            { CloseInput, true, 0, 0, "", "" },
            { OpenOutput, true, 1, 0, "Already in use by output.", "" } } },
        { "half duplex, output first",
          dl::duplexHalf,
          { { OpenOutput, true, 1, 0, "Already in use by output.", "" },
            { OpenInput, false, 1, 0, "Already in use by output.", "" },
            { CloseOutput, true, 0, 0, "", "" } } },
        { "full duplex",
          dl::duplexFull,
          { { OpenInput, true, 0, 0, "", "" }, { OpenOutput, true, 0, 0, "", "" }, { CloseInput, true, 0, 0, "", "" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& card = add(cardNamed("DeckLink Duplex", c.duplex));
        auto device = deviceFor(card);
        auto input = inputOf(*device);
        auto output = outputOf(*device);
        ASSERT_TRUE(input && output);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            // The states and reasons of both sides are checked after each step, a refused open
            // included, so a refusal that disturbed the side in use would be noticed.
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            switch (s.op)
            {
            case OpenInput:
                EXPECT_EQ(input->open(), s.opens);
                break;
            case OpenOutput:
                EXPECT_EQ(output->open(), s.opens);
                break;
            case CloseInput:
                input->close();
                break;
            case CloseOutput:
                output->close();
                break;
            }
            EXPECT_EQ(int(input->getStreamState()), s.inputState);
            EXPECT_EQ(int(output->getStreamState()), s.outputState);
            EXPECT_EQ(input->getStreamStateReason(), s.inputReason);
            EXPECT_EQ(output->getStreamStateReason(), s.outputReason);
        }
        // Both sides are closed whatever the steps left open, so closing a side that is already
        // closed must do no harm. It is done before the card goes, so the next case starts from a
        // fresh card and device.
        input->close();
        output->close();
        driver.unplug(card);
    }
}

// ----------------------------------------------------------------------------------------------
// Input

TEST_F(DeckLinkDeviceTest, InputOffersTheCardsModesAndStartsWithTheFirst)
{
    // The second case lists 720p50 before 1080p25 yet expects 1080p25: the order of the table
    // decides, not the order in which the card reports its modes. The last case shows that a mode
    // needs 2vuy support to be offered, so Hi50 in BGRA alone falls away and hp50 comes first.
    const struct
    {
        const char* name;
        std::vector<DeckLinkModeSupport> support;
        int row;
        uint32_t width, height;
        int interlace;
        bool deinterlaceEnabled;
    } cases[] = {
        { "only HD 1080i50", { { Hi50, dl::pixelFormat2vuy } }, rowOf(Hi50), 1920, 1080, 1, true },
        { "720p50 and 1080p25 (table order)",
          { { hp50, dl::pixelFormat2vuy }, { Hp25, dl::pixelFormat2vuy } },
          rowOf(Hp25),
          1920,
          1080,
          0,
          false },
        { "NTSC, lower field first", { { DeckLinkFourCC("ntsc"), dl::pixelFormat2vuy } }, 31, 720, 486, 2, true },
        { "a mode only in BGRA is not offered",
          { { Hi50, dl::pixelFormatBGRA }, { hp50, dl::pixelFormat2vuy } },
          rowOf(hp50),
          1280,
          720,
          0,
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto config = cardNamed("DeckLink Modes");
        config.inputSupport = c.support;
        auto& card = add(config);
        auto device = deviceFor(card);
        auto input = inputOf(*device);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->getVideoFormat()->getValue(), c.row);
        // Two kinds of index meet here. The parameter's value is a row of the whole table, while
        // choice 0 is the first entry of the list cut down to what the card supports; both must
        // lead to the same mode.
        EXPECT_EQ(input->getVideoFormat()->getNameOfChoice(0), CaptureDeviceDeckLink::DisplayModes[size_t(c.row)].first);
        EXPECT_EQ(input->getWidth(), c.width);
        EXPECT_EQ(input->getHeight(), c.height);
        // The table expects 0 for progressive modes, 1 for 1080i50 and 2 for NTSC with its lower
        // field first. Deinterlacing is enabled exactly in the cases where this is not 0.
        EXPECT_EQ(int(input->getInterlaceMode()), c.interlace);
        EXPECT_EQ(input->getDeinterlaceParam()->isEnabled(), c.deinterlaceEnabled);
        driver.unplug(card);
    }
}

TEST_F(DeckLinkDeviceTest, InputConnectionsAndSubDeviceNames)
{
    const struct
    {
        const char* name;
        // A duplex of 0 stands for a card without the status interface. With four sub-devices the
        // numbers in the names do not follow the index: 0, 1, 2 and 3 become SDI 1, 3, 2 and 4, so
        // the first two take the odd numbers and the last two the even ones.
        int64_t duplex, index, count;
        int64_t connections, current;
        std::string displayName;
        bool connectionShown;
        int connectionRow;
    } cases[] = {
        { "one connection: no choice to show", dl::duplexHalf, 0, 1, dl::connectionSDI, dl::connectionSDI,
          "DeckLink Card", false, 0 },
        { "SDI and HDMI, HDMI in use", dl::duplexHalf, 0, 1, dl::connectionSDI | dl::connectionHDMI,
          dl::connectionHDMI, "DeckLink Card", true, 1 },
        { "full duplex sub-device 0 of 4", dl::duplexFull, 0, 4, dl::connectionSDI, dl::connectionSDI,
          "DeckLink Card - SDI 1", false, 0 },
        { "full duplex sub-device 1 of 4", dl::duplexFull, 1, 4, dl::connectionSDI, dl::connectionSDI,
          "DeckLink Card - SDI 3", false, 0 },
        { "full duplex sub-device 2 of 4", dl::duplexFull, 2, 4, dl::connectionSDI, dl::connectionSDI,
          "DeckLink Card - SDI 2", false, 0 },
        { "full duplex sub-device 3 of 4", dl::duplexFull, 3, 4, dl::connectionSDI, dl::connectionSDI,
          "DeckLink Card - SDI 4", false, 0 },
        { "no status interface: no number", 0, 1, 4, dl::connectionSDI, dl::connectionSDI, "DeckLink Card", false,
          0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto config = cardNamed("DeckLink Card", c.duplex);
        config.subDeviceIndex = c.index;
        config.subDeviceCount = c.count;
        config.inputConnections = c.connections;
        config.inputConnection = c.current;
        auto& card = add(config);
        auto device = deviceFor(card);
        auto input = inputOf(*device);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->getDisplayName(), c.displayName);
        EXPECT_EQ(input->getUniqueId(), "DeckLink_DeckLink Card");
        // With a single connection the parameter is missing from the visible set, but
        // getConnection() still returns it, as the next line reads its row: 0 for SDI, 1 for HDMI.
        EXPECT_EQ(input->getParams()->getParamByName("Connection", false) != nullptr, c.connectionShown);
        EXPECT_EQ(input->getConnection()->getValue(), c.connectionRow);
        EXPECT_TRUE(input->getParams()->getParamByName("Video Format", false));
        EXPECT_TRUE(input->getParams()->getParamByName("Color Space", false));
        EXPECT_TRUE(input->getParams()->getParamByName("Color Range", false));
        driver.unplug(card);
    }
}

// Adds a half duplex card with a device and its input, ready but not opened. Tests play a signal
// or single frames into card->input() and compare the stream with the card's state.
class DeckLinkInputTest : public DeckLinkDeviceTest
{
protected:
    void SetUp() override
    {
        auto config = cardNamed("DeckLink Capture");
        // Both modes come in 2vuy and BGRA, so a detected change of mode or colour format finds a
        // supported setting to switch to. Of the two, 1080i50 stands first in the table and is the
        // mode the input starts with, although it is listed last here.
        config.inputSupport = std::vector<DeckLinkModeSupport>{ { Hp25, dl::pixelFormat2vuy },
                                                                { Hp25, dl::pixelFormatBGRA },
                                                                { Hi50, dl::pixelFormat2vuy },
                                                                { Hi50, dl::pixelFormatBGRA } };
        card = &add(config);
        device = deviceFor(*card);
        input = inputOf(*device);
        ASSERT_TRUE(input);
    }
    void TearDown() override
    {
        // The stream and the device go before the base class counts live objects; they hold
        // references to the card that would otherwise keep the count too high.
        input.reset();
        device.reset();
        DeckLinkDeviceTest::TearDown();
    }

    // The arguments of the EnableVideoInput calls logged so far, oldest first. A restart of
    // capture adds an entry, so back() tells what the card was last set up for.
    std::vector<std::string> enableArgs() { return driver.log().args("EnableVideoInput"); }

    FakeDeckLinkCard* card = nullptr;
    std::shared_ptr<CaptureDeviceDeckLink> device;
    std::shared_ptr<CaptureDeviceDeckLinkInput> input;
};

TEST_F(DeckLinkInputTest, OpeningStartsCaptureAndAFailedStartFailsTheOpen)
{
    // The three failing calls stop the start at different depths, so each leaves a different
    // amount to undo: the callback, the enabled input, or both.
    const struct
    {
        const char* name;
        const char* failing; // the API call made to fail, or null
        bool opens;
        bool running;
        const char* error;
    } cases[] = {
        { "every call succeeds", nullptr, true, true, nullptr },
        { "SetCallback refused", "SetCallback", false, false, "  ERROR: Failed to register DeckLinkInput callback" },
        { "EnableVideoInput refused", "EnableVideoInput", false, false,
          "  ERROR: Failed to enable DeckLink Video Input for mode (HD 1080i50)" },
        { "StartStreams refused", "StartStreams", false, false, "  ERROR: Failed to start decklink input stream" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.clear();
        if (c.failing)
            driver.failures().fail(c.failing, E_FAIL);
        EXPECT_EQ(input->open(), c.opens);
        EXPECT_EQ(input->getStreamOpenCount(), c.opens ? 1 : 0);
        EXPECT_EQ(card->input().state().running, c.running);
        if (c.error)
        {
            EXPECT_TRUE(log.contains(c.error));
        }
        if (!c.opens)
        {
            // Given back: no callback left with the card, the output free to open.
            EXPECT_FALSE(card->input().state().hasCallback);
            EXPECT_FALSE(card->input().state().enabled);
            auto output = outputOf(*device);
            // The card is half duplex, so the output can be available here only if the failed open
            // has also given up the input's hold on the card.
            EXPECT_TRUE(output->isStreamAvailable());
        }
        // Called after failed opens as well, and must then leave things as they are. Clearing the
        // failures afterwards keeps one case's refusal out of the next.
        input->close();
        EXPECT_FALSE(card->input().state().hasCallback);
        driver.failures().clear();
    }
}

TEST_F(DeckLinkInputTest, AnRGBSignalSwitchesCaptureToBGRAAndDisablesTheYUVSettings)
{
    // Set before opening so that the first frame already shows a YUV signal and the capture stays
    // in 2vuy. That gives the switch further down a known starting point.
    card->input().setSignal(Hi50, dl::detectedYCbCr422);
    ASSERT_TRUE(input->open());
    card->input().requestFrames(1);
    ASSERT_TRUE(card->input().waitIdle());
    EXPECT_TRUE(input->getColorSpace()->isEnabled());
    EXPECT_FALSE(input->isRGB());
    ASSERT_FALSE(enableArgs().empty());
    EXPECT_NE(enableArgs().back().find("'2vuy'"), std::string::npos) << enableArgs().back();

    StreamChanges changes;
    // The listener lives on this test's stack, so it has to be removed again before the function
    // ends.
    input->getListeners().addListener(changes, false);
    card->input().setSignal(Hi50, dl::detectedRGB444);
    // The new signal is met when a frame is asked for. Waiting for idle lets the format change and
    // the restart it causes finish before the state is read.
    card->input().requestFrames(1);
    ASSERT_TRUE(card->input().waitIdle());
    EXPECT_TRUE(input->isRGB());
    // Colour space and range describe how YUV is turned into RGB. An RGB signal has no such step,
    // so both settings are switched off.
    EXPECT_FALSE(input->getColorSpace()->isEnabled());
    EXPECT_FALSE(input->getColorRange()->isEnabled());
    EXPECT_NE(enableArgs().back().find("'BGRA'"), std::string::npos) << enableArgs().back();
    EXPECT_EQ(card->input().state().pixelFormat, dl::pixelFormatBGRA);
    EXPECT_TRUE(card->input().state().running);
    // A lower bound, since a single change of signal may be announced more than once.
    EXPECT_GE(changes.count.load(), 1);
    EXPECT_TRUE(log.containsText("Changed color space for video mode : (1920x1080)"));

    // Back to YUV.
    card->input().setSignal(Hi50, dl::detectedYCbCr422);
    card->input().requestFrames(1);
    ASSERT_TRUE(card->input().waitIdle());
    EXPECT_FALSE(input->isRGB());
    EXPECT_TRUE(input->getColorSpace()->isEnabled());
    EXPECT_EQ(card->input().state().pixelFormat, dl::pixelFormat2vuy);
    input->getListeners().removeListener(changes);
    input->close();
}

TEST_F(DeckLinkInputTest, ANewModeOnTheWireSelectsItsRowAndRestartsCapture)
{
    card->input().setSignal(Hi50);
    ASSERT_TRUE(input->open());
    EXPECT_EQ(input->getInterlaceMode(), 1);
    card->input().setSignal(Hp25);
    // As with a change of colour format, it takes a frame for the new mode to be seen. The
    // interlace mode then follows the row, from 1 for 1080i50 to 0 for 1080p25.
    card->input().requestFrames(1);
    ASSERT_TRUE(card->input().waitIdle());
    EXPECT_EQ(input->getVideoFormat()->getValue(), rowOf(Hp25));
    EXPECT_EQ(input->getInterlaceMode(), 0);
    EXPECT_FALSE(input->getDeinterlaceParam()->isEnabled());
    EXPECT_EQ(card->input().state().mode, Hp25);
    EXPECT_TRUE(card->input().state().running);
    // The message ends in the mode's numeric code, not its name, hence the conversion through int.
    EXPECT_TRUE(log.contains("   INFO: Changed video mode : (1920x1080) - " + std::to_string(int(Hp25))));
    input->close();

    // While closed, choosing a mode only describes it.
    driver.log().clear();
    input->getVideoFormat()->setValue(rowOf(Hi50), zk::ValueChangeInfo());
    // The driver's log was cleared just above, so the count covers nothing but the change made
    // while closed.
    EXPECT_EQ(driver.log().count("EnableVideoInput"), 0u);
}

TEST_F(DeckLinkInputTest, FramesInOtherPixelFormatsOrOfBrokenGeometryAreRefused)
{
    ASSERT_TRUE(input->open());
    // 2vuy takes 2 bytes a pixel and BGRA 4, so 8 pixels need rows of 16 and 32 bytes; 15 is one
    // too few and 64 leaves padding, which is allowed. The two oversized frames have rows long
    // enough for their pixels (40000 × 2 = 80000, 1 × 4 = 4), so it is their size that gets them
    // refused.
    const struct
    {
        const char* name;
        DeckLinkPixelFormat format;
        int32_t width, height, rowBytes;
        HRESULT expected;
    } cases[] = {
        { "2vuy", dl::pixelFormat2vuy, 8, 2, 16, S_OK },
        { "BGRA", dl::pixelFormatBGRA, 8, 2, 32, S_OK },
        { "v210", DeckLinkFourCC("v210"), 12, 2, 32, E_FAIL },
        { "r210", DeckLinkFourCC("r210"), 8, 2, 32, E_FAIL },
        { "2vuy with a negative width", dl::pixelFormat2vuy, -8, 2, 16, E_FAIL },
        { "2vuy rows shorter than their pixels", dl::pixelFormat2vuy, 8, 2, 15, E_FAIL },
        { "BGRA rows shorter than their pixels", dl::pixelFormatBGRA, 30000, 2, 64, E_FAIL },
        { "2vuy wider than a texture", dl::pixelFormat2vuy, 40000, 1, 80000, E_FAIL },
        { "BGRA taller than a texture", dl::pixelFormatBGRA, 1, 20000, 4, E_FAIL },
        { "2vuy rows with padding", dl::pixelFormat2vuy, 8, 2, 64, S_OK },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDeckLinkCapture::FrameShape shape;
        shape.width = c.width;
        shape.height = c.height;
        shape.rowBytes = c.rowBytes;
        shape.pixelFormat = c.format;
        // The input stays open through the whole table, and the last case is a good frame:
        // refusing the bad ones before it must not stop the capture.
        card->input().pushFrame(shape);
        ASSERT_TRUE(card->input().waitIdle());
        ASSERT_FALSE(card->input().frameResults().empty());
        // The results pile up over the cases, so the last one belongs to the frame just pushed,
        // provided the wait above has let it be handled.
        EXPECT_EQ(card->input().frameResults().back(), c.expected);
    }
    input->close();
}

// ----------------------------------------------------------------------------------------------
// Output

class DeckLinkOutputTest : public DeckLinkDeviceTest
{
protected:
    // Sets up a half duplex card, its device and its output, not yet opened. The modes cover whole
    // rates and the 1001-based ones that the timecode and schedule tests need; 1080p25 is the one
    // the output starts with.
    void SetUp() override
    {
        auto config = cardNamed("DeckLink Playout");
        config.outputSupport = std::vector<DeckLinkModeSupport>{
            { Hp25, dl::pixelFormat2vuy }, { hp50, dl::pixelFormat2vuy }, { ntsc, dl::pixelFormat2vuy },
            { nt23, dl::pixelFormat2vuy }, { ntsp, dl::pixelFormat2vuy }
        };
        card = &add(config);
        device = deviceFor(*card);
        output = outputOf(*device);
        ASSERT_TRUE(output);
    }
    void TearDown() override
    {
        // Same order as for the input: the references go first, then the base class counts.
        output.reset();
        device.reset();
        DeckLinkDeviceTest::TearDown();
    }

    // One packed picture of the output's size.
    std::vector<uint8_t> picture(uint8_t value = 0x80) const
    {
        // In 2vuy two pixels share 4 bytes, so 1920 × 1080 gives 1080 × 960 × 4 = 4147200 bytes.
        // The size is read from the output at the time of the call and so follows a change of
        // mode.
        return std::vector<uint8_t>(size_t(output->getHeight()) * (output->getWidth() / 2) * 4, value);
    }
    // Hands one picture straight to the output. False means it was not scheduled, as when the card
    // still holds the frames and none is free to fill.
    bool send(uint8_t value = 0x80)
    {
        const auto p = picture(value);
        return output->processFrameData(p.data(), p.size());
    }
    // Moves the card's clock on by that many syncs. Playback proceeds only through this, so a test
    // decides exactly how late a frame is.
    bool advance(unsigned syncs = 1) { return card->output().advance(syncs); }

    FakeDeckLinkCard* card = nullptr;
    std::shared_ptr<CaptureDeviceDeckLink> device;
    std::shared_ptr<CaptureDeviceDeckLinkOutput> output;
};

TEST_F(DeckLinkOutputTest, OpeningPrerollsFiveBlackFramesAndPicturesWaitForTheFirstCompletion)
{
    ASSERT_TRUE(output->open());
    EXPECT_EQ(output->getWidth(), 1920u);
    EXPECT_EQ(output->getFrameDuration(), 1000);
    EXPECT_EQ(output->getTimeScale(), 25000);
    // The counter stands for the next frame to schedule: the preroll took 0 to 4. Its value times
    // the frame duration is that frame's display time.
    EXPECT_EQ(output->getFrameCounter(), 5u);

    std::vector<std::string> times;
    for (const std::string& args : driver.log().args("ScheduleVideoFrame"))
        times.push_back(args.substr(args.find(", ") + 2));
    EXPECT_EQ(times, (std::vector<std::string>{ "0, 1000, 25000", "1000, 1000, 25000", "2000, 1000, 25000",
                                                "3000, 1000, 25000", "4000, 1000, 25000" }));
    ASSERT_EQ(driver.log().args("StartScheduledPlayback").size(), 1u);
    // Finding the text at position 0 makes this a prefix check, so what follows the start time and
    // the time scale is left open.
    EXPECT_EQ(driver.log().args("StartScheduledPlayback")[0].rfind("0, 25000", 0), 0u);
    EXPECT_TRUE(card->output().state().playing);

    // Black: luma 16 and chroma 127 throughout.
    ASSERT_TRUE(card->output().waitIdle());
    const std::vector<uint8_t> shown = card->output().lastShownBytes();
    ASSERT_EQ(shown.size(), size_t(1920 * 2 * 1080));
    for (size_t i = 0; i < shown.size(); i += 2)
        ASSERT_TRUE(shown[i] == 0x7F && shown[i + 1] == 0x10) << i;

    // The five frames are still with the card, so there is none to fill. One sync completes the
    // first and frees it for the picture; the counter goes from 5 to 6, which shows that the
    // refused picture did not move it.
    EXPECT_FALSE(send());
    ASSERT_TRUE(advance());
    EXPECT_TRUE(send());
    EXPECT_EQ(output->getFrameCounter(), 6u);
    output->close();
    EXPECT_FALSE(card->output().state().enabled);
}

TEST_F(DeckLinkOutputTest, FailedOpensGiveEverythingBack)
{
    // The output starts up in this order, so each case fails one stage later than the one before
    // and has more to give back.
    const struct
    {
        const char* failing;
        const char* error;
    } cases[] = {
        { "EnableVideoOutput", "  ERROR: Failed to enable video output on DeckLink (DeckLink Card)" },
        { "SetScheduledFrameCompletionCallback", "  ERROR: Failed to enable scheduled frame" },
        { "StartScheduledPlayback", "  ERROR: Failed to start scheduled playback on DeckLink (DeckLink Card)" },
    };
    auto input = inputOf(*device);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.failing);
        log.clear();
        driver.failures().fail(c.failing, E_FAIL);
        EXPECT_FALSE(output->open());
        EXPECT_TRUE(log.contains(c.error));
        EXPECT_EQ(output->getStreamOpenCount(), 0);
        EXPECT_FALSE(card->output().state().enabled);
        EXPECT_FALSE(card->output().state().hasCallback);
        // On this half duplex card the input is free again only when the failed open has released
        // the card.
        EXPECT_TRUE(input->isStreamAvailable());
        driver.failures().clear();
    }
    // Frames from the failed starts may still be on their way back. After the wait a normal open
    // must succeed, which shows that the three failures left nothing behind.
    ASSERT_TRUE(card->output().waitIdle());
    EXPECT_TRUE(output->open());
    output->close();
}

TEST_F(DeckLinkOutputTest, PicturesOfAnotherSizeAreNotScheduled)
{
    ASSERT_TRUE(output->open());
    ASSERT_TRUE(advance());
    const size_t scheduled = driver.log().count("ScheduleVideoFrame");
    const auto p = picture();
    // One pixel pair too short, one too long, and empty. The longer length reaches past the end of
    // p, so the output has to compare lengths before it reads a byte.
    const size_t lengths[] = { p.size() - 4, p.size() + 4, 0 };
    for (size_t length : lengths)
    {
        SCOPED_TRACE(length);
        EXPECT_FALSE(output->processFrameData(p.data(), length));
    }
    EXPECT_EQ(driver.log().count("ScheduleVideoFrame"), scheduled);
    // A refused picture must not use up a place in the schedule, or a gap would open at its
    // display time.
    EXPECT_EQ(output->getFrameCounter(), 5u);
    // The frame stays available for the next picture of the right size.
    EXPECT_TRUE(send(0x42));
    ASSERT_TRUE(advance(4)); // the four preroll frames still due, then the picture
    EXPECT_EQ(card->output().lastShownBytes().at(0), 0x42);
    output->close();
}

// One frame's timecode at a mode's rate, and the frame counter it stands for.
struct TimecodeRow
{
    // Frame duration and time scale as the card reports them: 1001 and 30000 mean 1001/30000 of a
    // second a frame.
    int64_t duration, scale;
    uint64_t counter;
    uint8_t h, m, s, f;
    bool dropFrame;
};

// Checks both directions for each row: counter to timecode, then timecode back to counter. The way
// back wraps, so a counter of 256 hours plus 5 frames comes back as 5.
void checkTimecodes(const std::vector<TimecodeRow>& rows)
{
    for (const TimecodeRow& c : rows)
    {
        SCOPED_TRACE(std::to_string(c.duration) + "/" + std::to_string(c.scale) + " #" + std::to_string(c.counter));
        const zk::DeckLinkTimecodeClock clock = zk::deckLinkTimecodeClock(c.duration, c.scale);
        EXPECT_EQ(clock.dropFrame, c.dropFrame);
        const auto tc = zk::deckLinkTimecodeFor(c.counter, clock);
        EXPECT_EQ(int(tc.hours), c.h);
        EXPECT_EQ(int(tc.minutes), c.m);
        EXPECT_EQ(int(tc.seconds), c.s);
        EXPECT_EQ(int(tc.frames), c.f);
        // Back again, within the 256 hours the hour field holds.
        EXPECT_EQ(uint64_t(zk::deckLinkTimecodeFrames(tc, clock)), c.counter % uint64_t(clock.framesPerHour * 256));
    }
}

// Labels count at the rounded rate, drop-frame at 29.97; a late frame is measured against the
// card's clock in the mode's own time scale, however long the output has been on time.
TEST(DeckLinkTimecode, CountersAreStampedAtTheModesRateAndLatenessOnItsClock)
{
    // At 30 labels a second an hour has 108000. Two are left out in 54 of its 60 minutes, so
    // 108000 − 108 = 107892 frames.
    constexpr uint64_t dropHour = 107892; // frames of one hour at 29.97 drop-frame
    // At 25 a second, 90024 frames are 3600 seconds and 24 frames, so 1:00:00:24. At 29.97 the
    // labels of minute 0 run out at frame 1799, and frame 1800 skips two labels to become
    // 0:01:00:02. A zero duration or scale falls back to 30 a second: 54 frames give 1 second and
    // 24 frames.
    checkTimecodes({
        { 1000, 25000, 90000, 1, 0, 0, 0, false },
        { 1000, 25000, 90024, 1, 0, 0, 24, false },
        { 1001, 30000, dropHour, 1, 0, 0, 0, true },
        { 1001, 30000, 1799, 0, 0, 59, 29, true },
        { 1001, 30000, 1800, 0, 1, 0, 2, true },   // labels 0 and 1 of minute 1 do not exist
        { 1001, 30000, 17981, 0, 9, 59, 29, true },
        { 1001, 30000, 17982, 0, 10, 0, 0, true }, // every tenth minute keeps them
        { 1001, 30000, dropHour * 25 + 1800, 25, 1, 0, 2, true },
        { 1001, 30000, dropHour * 256 + 5, 0, 0, 0, 5, true }, // hours wrap at 256
        { 2002, 60000, dropHour, 1, 0, 0, 0, true },           // the same rate, unreduced
        { 1001, 24000, 86400, 1, 0, 0, 0, false },             // 23.976 counts 24 labels a second
        { 1001, 24000, 23, 0, 0, 0, 23, false },
        { 1001, 24000, 24, 0, 0, 1, 0, false },
        { 0, 25000, 90000, 0, 50, 0, 0, false }, // no duration: 30 frames a second
        { 1000, 0, 54, 0, 0, 1, 24, false },
        { 1000, 25000, uint64_t(25) * 3600 * 256 + 3, 0, 0, 0, 3, false },
        { 2000, 1000, 7, 0, 0, 7, 0, false }, // slower than a frame a second: one label each
    });

    // A frame late by `late` after `onTime` frames on time: the card's clock, in the mode's time
    // scale, stands `late` frames past the one after it.
    const struct
    {
        const char* name;
        int64_t duration, scale;
        uint64_t onTime;
        int64_t late;
    } lateness[] = {
        { "25 after ten minutes", 1000, 25000, 15000, 4 },
        { "29.97 after ten minutes", 1001, 30000, 17982, 3 },
        { "29.97 after ten hours", 1001, 30000, dropHour * 10, 1 },
        { "59.94 after ten minutes", 1001, 60000, 35964, 3 },
        { "23.976 after ten minutes", 1001, 24000, 14386, 2 },
        { "no duration", 0, 25000, 18000, 5 },
    };
    for (const auto& c : lateness)
    {
        SCOPED_TRACE(c.name);
        const zk::DeckLinkTimecodeClock clock = zk::deckLinkTimecodeClock(c.duration, c.scale);
        const auto stamped = zk::deckLinkTimecodeFor(c.onTime, clock);
        // Uses the clock's own frame duration, so the case without a duration is measured in the
        // fallback's units. For 25 frames a second: (15000 + 1 + 4) × 1000 = 15005000, four frames
        // past the one following frame 15000. Taking those 4000 units off again must give a
        // distance of 0.
        const int64_t streamTime = (int64_t(c.onTime) + 1 + c.late) * clock.frameDuration;
        EXPECT_EQ(zk::deckLinkScheduleDistance(streamTime, clock, stamped), c.late);
        EXPECT_EQ(zk::deckLinkScheduleDistance(streamTime - clock.frameDuration * c.late, clock, stamped), 0)
            << "on time";
    }
}

// 59.94 counts drop-frame too: labels 0 to 3 of every minute but each tenth do not exist. The
// output takes this from the timecode class.
TEST(DeckLinkTimecode, At5994TheLabelsDropFrame)
{
    EXPECT_TRUE(zk::deckLinkTimecodeClock(1001, 60000).dropFrame);
    // Four labels are left out in nine of every ten minutes: 36000 − 36 = 35964 frames for ten
    // minutes and 216000 − 216 = 215784 for an hour. Frame 3600 would open minute 1 and so becomes
    // label 4.
    checkTimecodes({
        { 1001, 60000, 215784, 1, 0, 0, 0, true },
        { 1001, 60000, 3599, 0, 0, 59, 59, true },
        { 1001, 60000, 3600, 0, 1, 0, 4, true },
        { 1001, 60000, 35964, 0, 10, 0, 0, true },
    });
}

TEST_F(DeckLinkOutputTest, ShownFramesCarryTheCountersTimecode)
{
    ASSERT_TRUE(output->open());
    ASSERT_TRUE(advance());
    ASSERT_TRUE(send());
    // Enough syncs to get past the four preroll frames that remain and show the picture. It was
    // scheduled as number 5, after the preroll's 0 to 4, so its timecode reads 0 seconds and 5
    // frames.
    ASSERT_TRUE(advance(5));
    const auto shown = card->output().shown();
    ASSERT_FALSE(shown.empty());
    const auto& last = shown.back();
    ASSERT_TRUE(last.hasTimecode);
    EXPECT_EQ(int(last.frames), 5);
    EXPECT_EQ(int(last.seconds), 0);
    output->close();
}

TEST_F(DeckLinkOutputTest, LateCompletionsMoveTheScheduleOnceThenHoldOff)
{
    const struct
    {
        const char* name;
        DeckLinkDisplayMode mode;
        unsigned onTime; // syncs the schedule keeps up with before the stall
        unsigned stall;  // syncs without pictures after the preroll completed
        // How far the counter is moved when the late frame completes: one more than the stall in
        // each of these rows, since the clock also runs on while that frame is being shown.
        int64_t distance;
        bool dropFrame; // the timecodes are stamped with the drop-frame flag
    } cases[] = {
        { "three frames behind", Hp25, 0, 3, 4, false },
        { "ten frames behind", Hp25, 0, 10, 11, false },
        { "29.97, ten minutes on time, then three behind", ntsc, 17982, 3, 4, true },
        // Drop-frame as the timecode class counts 60000/1001.
        { "59.94, ten minutes on time, then three behind", ntsp, 35964, 3, 4,
          zk::deckLinkTimecodeClock(1001, 60000).dropFrame },
        { "23.976, ten minutes on time, then two behind", nt23, 14386, 2, 3, false },
    };
    // Nothing in this test looks at picture bytes, and the longest case runs the clock for more
    // than 35964 syncs.
    card->output().setRecordContent(false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The output is closed at this point, so this just selects the mode that the following
        // open() starts with.
        output->getVideoFormat()->setValue(rowOf(c.mode), zk::ValueChangeInfo());
        ASSERT_TRUE(output->open());
        ASSERT_TRUE(card->output().waitIdle());
        // On time: completions never move the counter.
        const size_t earlier = card->output().completions().size();
        ASSERT_TRUE(advance(5));
        EXPECT_EQ(output->getFrameCounter(), 5u);
        EXPECT_EQ(output->getResyncHoldOff(), 0u);
        // The card is the same for all cases and its completions add up, so the ones from earlier
        // cases are passed over by starting at the count taken before.
        const auto onTime = card->output().completions();
        ASSERT_EQ(onTime.size() - earlier, 5u);
        for (size_t i = earlier; i < onTime.size(); ++i)
            EXPECT_EQ(onTime[i].result, dl::frameCompleted) << i;
        // The clock runs on; the counter keeps pace with it, as it does while pictures go out
        // on time.
        if (c.onTime > 0)
        {
            ASSERT_TRUE(advance(c.onTime));
            // Stands for the pictures that would have gone out meanwhile. For 29.97 it sets 5 +
            // 17982 = 17987; left at 5, the counter would make the next picture late by those ten
            // minutes as well as by the stall.
            output->setFrameCounter(5 + c.onTime);
        }

        ASSERT_TRUE(advance(c.stall));
        ASSERT_TRUE(send()); // far behind the clock
        const std::vector<std::string> stamps = driver.log().args("SetTimecodeFromComponents");
        ASSERT_FALSE(stamps.empty());
        // The drop-frame flag is the last argument, so the text after the last space is enough.
        EXPECT_EQ(stamps.back().substr(stamps.back().rfind(' ') + 1), c.dropFrame ? "1" : "0") << stamps.back();
        ASSERT_TRUE(advance(2));
        EXPECT_EQ(card->output().completions().back().result, dl::frameDisplayedLate);
        // Three behind at 25 a second: the picture goes out as frame 5 and the counter becomes 6.
        // When it completes, 5 + 3 + 2 = 10 syncs have passed, and 10 − (5 + 1) = 4. The counter
        // moves to 6 + 4 = 10, level with the clock.
        EXPECT_EQ(int64_t(output->getFrameCounter()), int64_t(6 + c.onTime) + c.distance);
        EXPECT_EQ(output->getResyncHoldOff(), 4u);

        // Every later completion counts the hold-off down; only at 0 is the next correction made.
        const std::vector<uint32_t> holdOffs = { 4, 3, 2, 1, 0 };
        // The first round still reads 4, as no further completion has been counted by then. The
        // counter rises by just the one picture sent in each round, even when that picture is
        // late, because corrections made while earlier frames are still in flight would move it
        // twice for the same delay.
        for (size_t i = 0; i < holdOffs.size(); ++i)
        {
            SCOPED_TRACE(i);
            const uint64_t before = output->getFrameCounter();
            ASSERT_TRUE(send());
            ASSERT_TRUE(advance());
            EXPECT_EQ(output->getResyncHoldOff(), holdOffs[i]);
            EXPECT_EQ(output->getFrameCounter(), before + 1);
        }
        // Late again with the hold-off run out: corrected and held off once more.
        const uint64_t before = output->getFrameCounter();
        ASSERT_TRUE(send());
        ASSERT_TRUE(advance());
        EXPECT_EQ(card->output().completions().back().result, dl::frameDisplayedLate);
        // The picture itself accounts for one step; what goes beyond it is the new correction.
        EXPECT_GT(output->getFrameCounter(), before + 1);
        EXPECT_EQ(output->getResyncHoldOff(), 4u);
        output->close();
        ASSERT_TRUE(card->output().waitIdle());
    }
}

TEST_F(DeckLinkOutputTest, FramesOfAnEarlierModeAreReplacedWhenTheyComeBack)
{
    // The frames in flight at the mode change come back either while the new playback is being
    // set up or, with a slow playback thread, once it runs: neither may move the new schedule.
    for (const bool backAfterRestart : { false, true })
    {
        SCOPED_TRACE(backAfterRestart ? "back after the restart" : "back whenever they come");
        ASSERT_TRUE(output->open());
        ASSERT_TRUE(advance());
        ASSERT_TRUE(send());
        // Frames of 1080p are in flight when the mode changes to 720p, one of them stamped.
        card->output().holdCompletions(backAfterRestart);
        // The output is open, so this restarts playback in the new mode: the size changes, five
        // new black frames are prerolled and the counter starts over at 5.
        output->getVideoFormat()->setValue(rowOf(hp50), zk::ValueChangeInfo());
        card->output().holdCompletions(false);
        EXPECT_EQ(output->getWidth(), 1280u);
        ASSERT_TRUE(card->output().waitIdle());
        EXPECT_EQ(output->getFrameCounter(), 5u);
        // A completion from the old mode that was measured against the new clock would have moved
        // the counter and set the hold-off; both must be as after a fresh open.
        EXPECT_EQ(output->getResyncHoldOff(), 0u);
        // Frames of the old size have to be released when their replacements are made, otherwise
        // each change of mode would leave more of them alive.
        EXPECT_LE(card->output().liveFrames(), int64_t(CaptureDeviceDeckLinkOutput::prerollFrames));
        // More syncs than there are preroll frames, so these have completed and can be filled
        // again.
        ASSERT_TRUE(advance(8));
        // Whatever completed, every frame that can be filled now is of the new size.
        size_t sent = 0;
        // Runs until the output has no free frame left. Each picture has the new size, and the
        // card counts the scheduled frames that do not match its mode.
        while (send())
            ++sent;
        EXPECT_GE(sent, 5u);
        EXPECT_EQ(output->getFrameCounter(), 5u + sent);
        ASSERT_TRUE(advance(sent + 1));
        EXPECT_EQ(card->output().mismatchedFramesScheduled(), 0u);
        output->close();
        ASSERT_TRUE(card->output().waitIdle());
        // Back to 1080p25 while closed, so the second round starts from the same mode as the
        // first.
        output->getVideoFormat()->setValue(rowOf(Hp25), zk::ValueChangeInfo());
    }
}

TEST_F(DeckLinkOutputTest, ChoosingAModeWhileClosedOnlyDescribesIt)
{
    StreamChanges changes;
    output->getListeners().addListener(changes, false);
    output->getVideoFormat()->setValue(rowOf(hp50), zk::ValueChangeInfo());
    EXPECT_EQ(output->getWidth(), 1280u);
    EXPECT_EQ(output->getHeight(), 720u);
    EXPECT_EQ(output->getTimeScale(), 50000);
    EXPECT_EQ(output->getFrameDuration(), 1000);
    EXPECT_EQ(output->getInterlaceMode(), 0);
    // One announcement for the whole change, although width, height, rate and interlacing are all
    // set anew.
    EXPECT_EQ(changes.count.load(), 1);
    for (const char* call : { "EnableVideoOutput", "ScheduleVideoFrame", "StartScheduledPlayback", "StopScheduledPlayback" })
        EXPECT_EQ(driver.log().count(call), 0u) << call;
    output->getListeners().removeListener(changes);
}

TEST_F(DeckLinkDeviceTest, AnOutputMadeForAnInactiveCardIsBlocked)
{
    // The enumerator would skip such a card, so the device is made directly to reach the output's
    // own handling of it.
    auto& card = add(cardNamed("DeckLink Quad", dl::duplexInactive));
    auto device = deviceFor(card);
    EXPECT_EQ(device->getNumInputs(), 0u);
    EXPECT_EQ(device->getNumOutputs(), 0u);
    // The device offers no streams, so the output interface is taken from the card itself. The
    // reference is held here while the output is created from the bare pointer.
    zk::DeckLinkRef<IDeckLinkOutput> side = zk::queryDeckLink<IDeckLinkOutput>(card.instance(), IID_IDeckLinkOutput);
    ASSERT_TRUE(side);
    auto output = CaptureDeviceDeckLinkOutput::create(*device, side.get());
    // State 2 is distinct from the 1 used while the other side is in use: closing another stream
    // would not make this one available.
    EXPECT_EQ(int(output->getStreamState()), 2);
    EXPECT_EQ(output->getStreamStateReason(), "Device is inactive");
}

} // namespace
