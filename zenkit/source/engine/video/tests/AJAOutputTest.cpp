// AJA playout streams over the fake card: what processFrameData keeps, how the playback thread
// feeds, pauses and resumes the AutoCirculate ring, format changes that reprogram the card at
// once, the quad rows, and the playback thread against parameter changes and frames (run under
// ThreadSanitizer too).

#include "SourceTestSupport.h"
#include "ZKRenderPassChain.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "params/parameters/ZKChangeInfo.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAInput.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAOutput.h"
#include "video/sources/capture/aja/fake/ZKFakeNTV2.h"
#include "video/tests/AJATestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zk::fake;
using Mode = zk::CaptureStream::InterlaceMode;

// Output 0 plays through this channel. Input 0 uses the same frame store, which is what the test
// of the blocked output relies on.
constexpr NTV2Channel ch1 = NTV2_CHANNEL1;

// The fake card system and the helpers both fixtures use.
class FakeAJA
{
protected:
    FakeNTV2Card& addCard(const NTV2Model& model = {}, uint64_t serial = 1)
    {
        return zktest::addAJACard(system, model, serial);
    }

    // The serial ties the device to its card, so the card must have been added under the same
    // number first.
    static std::shared_ptr<zk::CaptureDeviceAJA> makeDevice(uint64_t serial = 1)
    {
        return zktest::makeAJADevice(serial);
    }

    // Null means that there is no such output or that it is of another type, so tests assert on
    // the result before using it.
    static std::shared_ptr<zk::CaptureDeviceAJAOutput> outputOf(zk::CaptureDeviceAJA& device, int index)
    {
        return std::dynamic_pointer_cast<zk::CaptureDeviceAJAOutput>(device.getOutput(index).lock());
    }

    static int rowOf(NTV2VideoFormat format) { return zk::CaptureDeviceAJA::findDisplayModeRow(format); }

    // The parameter holds a row of the display mode table and not the NTV2 format value, so the
    // format has to be translated first. The change takes effect within setValue, so tests may
    // look at the card right afterwards.
    static void selectFormat(zk::CaptureDeviceAJAOutputBase& output, NTV2VideoFormat format)
    {
        output.getVideoFormat()->setValue(rowOf(format), zk::ValueChangeInfo());
    }

    // Two pixels share 4 bytes, so 1280 x 720 gives 640 x 4 x 720 = 1843200. This is the size
    // processFrameData takes as a picture; the card's frame buffer can be larger because of its
    // rounding.
    static size_t pictureBytes(const zk::CaptureStream& stream)
    {
        return size_t(stream.getHeight()) * (stream.getWidth() / 2) * 4;
    }

    // With two ring slots: the frame the worker sends next, once the card has shown it.
    static std::vector<uint8_t> showNext(FakeNTV2Card& fake, NTV2Channel channel)
    {
        // The count is taken before the interrupt so that exactly one more displayed frame can be
        // demanded. With more than two slots a single frame would leave the ring paused, and the
        // wait below would run out.
        const size_t shown = fake.displayed(channel).size();
        EXPECT_TRUE(fake.waitUntil([&] {
            const auto status = fake.autoCirculate(channel);
            return status.state == NTV2_AUTOCIRCULATE_RUNNING && status.bufferLevel == 1;
        }));
        fake.stepVerticalInterrupts(1);
        EXPECT_EQ(fake.displayed(channel).size(), shown + 1);
        return fake.lastDisplayedBytes(channel);
    }

    // The calls that move the ring, in order, with the worker's repeated pauses of an empty ring
    // folded into one.
    std::vector<std::string> ringCalls()
    {
        // Repeated pauses depend on how often the worker happened to poll, so counting them would
        // make the result vary from run to run. Pause, Pause, Transfer, Resume becomes Pause,
        // Transfer, Resume, while a pause that follows another ring call is kept.
        std::vector<std::string> out;
        for (const auto& call : system.log().calls())
        {
            if (call.method != "AutoCirculatePause" && call.method != "AutoCirculateTransfer" &&
                call.method != "AutoCirculateResume")
                continue;
            const std::string name = call.method.substr(std::string("AutoCirculate").size());
            if (name == "Pause" && !out.empty() && out.back() == "Pause")
                continue;
            out.push_back(name);
        }
        return out;
    }

    // Declared before the driver, which takes its address, so the system also outlives the driver
    // when the fixture is destroyed.
    FakeNTV2System system;
    ScopedNTV2Driver driver{ &system };
};

// No renderer is needed for these tests: pictures are handed over as plain bytes and read back
// from what the fake card displayed.
class AJAOutputTest : public ::testing::Test, public FakeAJA
{
};

// Bytes are checked in pairs, chroma 0x7F and then luma 0x10. A single byte left over at the end
// is not looked at, and a count of 0 passes.
bool isBlack(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i + 1 < count; i += 2)
        if (bytes[i] != 0x7F || bytes[i + 1] != 0x10)
            return false;
    return true;
}

TEST_F(AJAOutputTest, OnePictureOfTheFormatGoesOutAsItIsAndAnyOtherSizeAsBlack)
{
    FakeNTV2Card& fake = addCard();
    auto device = makeDevice();
    auto output = outputOf(*device, 0);
    ASSERT_TRUE(output);

    // Before any open or format there is no buffer: nothing is kept and nothing waits.
    const std::vector<uint8_t> early(4147200, 0x55);
    EXPECT_FALSE(output->processFrameData(early.data(), early.size()));
    EXPECT_FALSE(output->isFramePending());

    // Two ring slots: each frame fills the ring to one free slot and shows at the next interrupt.
    output->getHardwareBuffers()->setValue(2, zk::ValueChangeInfo());
    const struct
    {
        NTV2VideoFormat format;
        size_t bytes; // (width / 2) x height x 4
    } formats[] = { { NTV2_FORMAT_1080p25, 4147200 }, { NTV2_FORMAT_1080i50, 4147200 },
                    { NTV2_FORMAT_720p50, 1843200 },  { NTV2_FORMAT_NTSC, 699840 },
                    { NTV2_FORMAT_PAL, 829440 } };
    for (const auto& f : formats)
    {
        selectFormat(*output, f.format);
        ASSERT_TRUE(output->open()) << f.format;
        ASSERT_EQ(pictureBytes(*output), f.bytes) << f.format;
        // The buffer is the picture size rounded up to whole 4096-byte pages. NTSC's 699840 bytes
        // fill 170 pages (696320) and part of another, so the buffer is larger than the picture
        // and has bytes behind it.
        EXPECT_EQ(output->getFrameBufferSize(), GetVideoWriteSize(f.format, NTV2_FBF_8BIT_YCBCR)) << f.format;
        EXPECT_EQ(output->getFrameBufferSize() % 4096, 0u);

        const int64_t row = int64_t(output->getWidth()) * 2;
        const struct
        {
            const char* name;
            int64_t delta;
            // The empty case takes away the whole picture size and leaves 0 bytes. The exact size
            // comes round again at the end to show that the refused pictures before it leave
            // nothing behind.
            bool null;
        } sizes[] = { { "exact", 0, false },          { "one byte short", -1, false }, { "one byte over", 1, false },
                      { "one pixel pair short", -4, false }, { "one row over", row, false }, { "empty", -int64_t(f.bytes), false },
                      { "exact but null", 0, true },  { "exact again", 0, false } };
        uint8_t mark = 0;
        for (const auto& s : sizes)
        {
            // The sum is done in signed numbers because most of the changes in size are negative
            // or zero; only the result is turned into a size.
            std::vector<uint8_t> picture(size_t(int64_t(f.bytes) + s.delta));
            // The mark shifts the pattern for each size, so an older picture shown again would not
            // match. Bytes run from 0x20 to 0x80 and repeat every 97, which divides none of the
            // row lengths used here, so rows out of place would be noticed too.
            ++mark;
            for (size_t i = 0; i < picture.size(); ++i)
                picture[i] = uint8_t(0x20 + (i + mark) % 97);
            SCOPED_TRACE(std::to_string(f.format) + " " + s.name);
            // A wrong size or a null pointer is still accepted: the call returns true and a black
            // frame goes out in place of the picture.
            EXPECT_TRUE(output->processFrameData(s.null ? nullptr : picture.data(), picture.size()));
            const std::vector<uint8_t> bytes = showNext(fake, ch1);
            // The comparison below is given only the start of the displayed bytes, so there have
            // to be at least as many of them as the picture has.
            ASSERT_GE(bytes.size(), f.bytes);
            if (s.delta == 0 && !s.null)
                EXPECT_TRUE(std::equal(picture.begin(), picture.end(), bytes.begin())) << f.format << " " << s.name;
            else
                // Black, not zero bytes (green) and not a partial copy.
                EXPECT_TRUE(isBlack(bytes.data(), bytes.size())) << f.format << " " << s.name;
            // The ring ran dry again: the worker holds playout before the next frame.
            ASSERT_TRUE(fake.waitUntil([&] { return fake.autoCirculate(ch1).state == NTV2_AUTOCIRCULATE_PAUSED; }));
        }
        output->close();
    }
}

TEST_F(AJAOutputTest, OnlyTheLatestPendingFrameReachesTheCard)
{
    FakeNTV2Card& fake = addCard();
    auto device = makeDevice();
    auto output = outputOf(*device, 0);
    ASSERT_TRUE(output);
    selectFormat(*output, NTV2_FORMAT_720p50);
    output->getHardwareBuffers()->setValue(2, zk::ValueChangeInfo());
    ASSERT_TRUE(output->open());

    std::vector<uint8_t> picture(pictureBytes(*output), 0x40);
    // The first byte serves as the frame's number. It is found again in the head the fake card
    // records for each transferred frame.
    const auto send = [&](uint8_t mark) {
        picture[0] = mark;
        return output->processFrameData(picture.data(), picture.size());
    };
    ASSERT_TRUE(send(1));
    // The ring holds frame 1 with one free slot: nothing more is sent until it has been shown.
    ASSERT_TRUE(fake.waitUntil([&] { return fake.autoCirculate(ch1).state == NTV2_AUTOCIRCULATE_RUNNING; }));
    for (uint8_t mark : { 2, 3, 4 })
        ASSERT_TRUE(send(mark));
    EXPECT_TRUE(output->isFramePending());
    EXPECT_EQ(fake.transferred(ch1).size(), 1u);

    fake.stepVerticalInterrupts(1);
    // The first interrupt shows frame 1 and frees its slot, and the worker then sends the one
    // frame still pending, number 4. Only when the ring runs again does the second interrupt have
    // something to show.
    ASSERT_TRUE(fake.waitUntil([&] { return fake.transferred(ch1).size() == 2; }));
    ASSERT_TRUE(fake.waitUntil([&] { return fake.autoCirculate(ch1).state == NTV2_AUTOCIRCULATE_RUNNING; }));
    fake.stepVerticalInterrupts(1);
    EXPECT_FALSE(output->isFramePending());

    const auto shown = fake.displayed(ch1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].head[0], 1);
    EXPECT_EQ(shown[1].head[0], 4) << "frames 2 and 3 were replaced before the card took one";
    EXPECT_EQ(fake.transferred(ch1).size(), 2u);
    output->close();
}

TEST_F(AJAOutputTest, TheRingStaysPausedUntilFullToOneFreeSlotAndPausesWhenItRunsDry)
{
    FakeNTV2Card& fake = addCard();
    auto device = makeDevice();
    auto output = outputOf(*device, 0);
    ASSERT_TRUE(output);
    selectFormat(*output, NTV2_FORMAT_PAL);
    std::vector<uint8_t> picture;

    for (int buffers : { 2, 3, 4, 7 })
    {
        output->getHardwareBuffers()->setValue(buffers, zk::ValueChangeInfo());
        // The log starts empty for each buffer count, so the setup, the pauses and the ring calls
        // below belong to this pass alone. The fake's frame lists keep growing, hence the two
        // counts taken before the open.
        system.log().clear();
        const size_t transferredBefore = fake.transferred(ch1).size();
        const size_t shownBefore = fake.displayed(ch1).size();
        ASSERT_TRUE(output->open()) << buffers;
        EXPECT_EQ(system.log().args("AutoCirculateInitForOutput"),
                  std::vector<std::string>{ "0, " + std::to_string(buffers) + ", 8, 12, 1, 0, 0" });
        picture.assign(pictureBytes(*output), 0x40);

        // No frames: however long the worker polls, playout stays paused with an empty ring.
        ASSERT_TRUE(fake.waitUntil([&] { return system.log().count("AutoCirculatePause") >= 3; })) << buffers;
        // Two interrupts on an empty ring must neither start playout nor show anything.
        fake.stepVerticalInterrupts(2);
        EXPECT_EQ(fake.autoCirculate(ch1).state, NTV2_AUTOCIRCULATE_PAUSED) << buffers;
        EXPECT_EQ(fake.displayed(ch1).size(), shownBefore) << buffers;

        size_t sent = 0;
        // The second round shows that a ring that ran dry has to fill up again before it resumes,
        // just as after the open.
        for (int round = 0; round < 2; ++round)
        {
            for (int k = 1; k < buffers; ++k)
            {
                picture[0] = uint8_t(++sent);
                ASSERT_TRUE(output->processFrameData(picture.data(), picture.size()));
                // Each frame has to be on the card before the next is handed over, because a newer
                // frame replaces one that is still pending.
                ASSERT_TRUE(fake.waitUntil([&] { return fake.transferred(ch1).size() == transferredBefore + sent; }))
                    << buffers << " frame " << k;
                // The last frame of a round is left out because the worker resumes the ring after
                // it. With 4 buffers the ring must still be paused after frames 1 and 2 and may
                // start after frame 3; with 2 buffers there is nothing to check here.
                if (k < buffers - 1)
                {
                    EXPECT_EQ(fake.autoCirculate(ch1).state, NTV2_AUTOCIRCULATE_PAUSED) << buffers << " frame " << k;
                }
            }
            ASSERT_TRUE(fake.waitUntil([&] { return fake.autoCirculate(ch1).state == NTV2_AUTOCIRCULATE_RUNNING; }))
                << buffers;
            // Drain: one frame per interrupt, then the empty ring is paused again.
            fake.stepVerticalInterrupts(unsigned(buffers - 1));
            ASSERT_TRUE(fake.waitUntil([&] { return fake.autoCirculate(ch1).state == NTV2_AUTOCIRCULATE_PAUSED; }))
                << buffers;
        }
        output->close();

        // The stream is closed by now, so its worker adds nothing more to the frame lists or the
        // log while they are compared.
        const auto shown = fake.displayed(ch1);
        ASSERT_EQ(shown.size(), shownBefore + sent) << buffers;
        // The marks start at 1 and run on through both rounds, so this shows that no frame was
        // lost, repeated or swapped. With 7 buffers there are 2 x 6 = 12 of them.
        for (size_t i = 0; i < sent; ++i)
            EXPECT_EQ(shown[shownBefore + i].head[0], i + 1) << buffers;

        // Each round: a pause of the empty ring, the frames, and a resume only once the ring holds
        // all but one slot. With two slots every frame goes into an empty ring after a pause.
        std::vector<std::string> round{ "Pause" };
        round.insert(round.end(), size_t(buffers - 1), "Transfer");
        round.push_back("Resume");
        // For 3 buffers the whole list is Pause, Transfer, Transfer, Resume, the same four again,
        // and a last Pause.
        std::vector<std::string> expected = round;
        expected.insert(expected.end(), round.begin(), round.end());
        expected.push_back("Pause"); // dry after the second round
        EXPECT_EQ(ringCalls(), expected) << buffers;
    }
}

TEST_F(AJAOutputTest, AVideoFormatChangeReprogramsTheCardAtOnceEvenClosed)
{
    // The field orders are those an output reports. An input names the opposite one for the same
    // format: 1080i50 is upper field first here and lower field first in the input tests.
    const struct
    {
        NTV2VideoFormat format;
        uint32_t width, height;
        Mode mode;
    } formats[] = { { NTV2_FORMAT_1080i50, 1920, 1080, Mode::UpperFieldFirst },
                    { NTV2_FORMAT_NTSC, 720, 486, Mode::LowerFieldFirst },
                    { NTV2_FORMAT_720p50, 1280, 720, Mode::Progressive },
                    { NTV2_FORMAT_PAL, 720, 576, Mode::UpperFieldFirst },
                    { NTV2_FORMAT_1080p25, 1920, 1080, Mode::Progressive } };
    uint64_t serial = 0;
    // Both cards live in the same fake system, so each needs its own serial and a device made from
    // it.
    for (bool multiFormat : { true, false })
    {
        NTV2Model model;
        model.multiFormat = multiFormat;
        ++serial;
        FakeNTV2Card& fake = addCard(model, serial);
        auto device = makeDevice(serial);
        auto output = outputOf(*device, 0);
        auto other = outputOf(*device, 1);
        ASSERT_TRUE(output && other);
        // Taken before any change: on a multi-format card the second output has to keep this row
        // throughout.
        const int otherRow = other->getVideoFormat()->getValue();

        for (const auto& f : formats)
        {
            selectFormat(*output, f.format);
            // The output has not been opened yet and there is no wait: the frame store must be
            // enabled and set for display by the time the format change returns.
            const auto store = fake.channel(ch1);
            EXPECT_TRUE(store.enabled) << f.format;
            EXPECT_EQ(store.mode, NTV2_MODE_DISPLAY) << f.format;
            EXPECT_EQ(store.frameBufferFormat, NTV2_FBF_8BIT_YCBCR) << f.format;
            EXPECT_EQ(store.videoFormat, f.format) << f.format;
            EXPECT_EQ(output->getWidth(), f.width) << f.format;
            EXPECT_EQ(output->getHeight(), f.height) << f.format;
            EXPECT_EQ(output->getInterlaceMode(), f.mode) << f.format;
            EXPECT_EQ(output->getFrameBufferSize(), GetVideoWriteSize(f.format, NTV2_FBF_8BIT_YCBCR)) << f.format;
            // All outputs of a single-format card share one format.
            EXPECT_EQ(other->getVideoFormat()->getValue(), multiFormat ? otherRow : rowOf(f.format)) << f.format;
            if (!multiFormat)
            {
                EXPECT_EQ(other->getWidth(), f.width) << f.format;
            }
        }

        // Open: the change reaches the card at once and the stream keeps playing in the new size.
        ASSERT_TRUE(output->open());
        // The loop above ended on 1080p25, so this is a real change of format on an open stream.
        selectFormat(*output, NTV2_FORMAT_720p50);
        EXPECT_EQ(fake.channel(ch1).videoFormat, NTV2_FORMAT_720p50);
        // The one setup counted is that of the open. The log is cleared at the end of the pass, so
        // the second card starts from 0 as well.
        EXPECT_EQ(system.log().count("AutoCirculateInitForOutput"), 1u) << "the ring is not rebuilt";
        const std::vector<uint8_t> picture(pictureBytes(*output), 0x60);
        ASSERT_EQ(picture.size(), 1843200u);
        ASSERT_TRUE(output->processFrameData(picture.data(), picture.size()));
        ASSERT_TRUE(fake.waitUntil([&] { return !fake.transferred(ch1).empty(); }));
        // The worker transfers the whole rounded buffer, not just the bytes of the picture.
        EXPECT_EQ(fake.transferred(ch1).back().bytes, GetVideoWriteSize(NTV2_FORMAT_720p50, NTV2_FBF_8BIT_YCBCR));
        output->close();
        system.log().clear();
    }
}

TEST_F(AJAOutputTest, AFormatChosenOnABlockedOutputLeavesTheInputsFrameStoreAlone)
{
    FakeNTV2Card& fake = addCard();
    auto device = makeDevice();
    auto input = device->getInput(0).lock();
    auto output = outputOf(*device, 0);
    ASSERT_TRUE(input && output);
    fake.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_1080p25);
    ASSERT_TRUE(input->open());
    ASSERT_EQ(output->getStreamState(), zk::CaptureStream::Blocked);
    // Without this wait the frame store might not have taken up the input's format yet, and the
    // comparison after the change would prove nothing.
    ASSERT_TRUE(fake.waitUntil([&] { return fake.channel(ch1).videoFormat == NTV2_FORMAT_1080p25; }));

    selectFormat(*output, NTV2_FORMAT_720p50);
    EXPECT_EQ(fake.channel(ch1).mode, NTV2_MODE_CAPTURE) << "the input's frame store stays in capture";
    EXPECT_EQ(fake.channel(ch1).videoFormat, NTV2_FORMAT_1080p25);
    const uint64_t captured = fake.capturedFrames(ch1);
    // The clock stands still here unless stepped, so each try gives one interrupt and then 2 ms
    // for the capture thread to move the frame. After 500 tries, about a second, the loop gives up
    // and the check below fails.
    for (int i = 0; i < 500 && fake.capturedFrames(ch1) < captured + 3; ++i)
    {
        fake.stepVerticalInterrupts(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(fake.capturedFrames(ch1), captured + 3) << "capture goes on";
    input->close();

    // Free again: the next open plays the format chosen meanwhile.
    ASSERT_TRUE(output->open());
    // The output now owns the frame store and sets it from capture to display, together with the
    // 720p50 it had to hold back while blocked.
    EXPECT_EQ(fake.channel(ch1).mode, NTV2_MODE_DISPLAY);
    EXPECT_EQ(fake.channel(ch1).videoFormat, NTV2_FORMAT_720p50);
    EXPECT_EQ(output->getWidth(), 1280u);
    output->close();
}

TEST_F(AJAOutputTest, AConnectorChosenWhileClosedIsTheOneTheNextOpenRoutes)
{
    FakeNTV2Card& fake = addCard();
    auto device = makeDevice();
    auto output = outputOf(*device, 0);
    ASSERT_TRUE(output);
    const auto& rows = zk::CaptureDeviceAJA::VideoOutputConnectionTypes;
    ASSERT_EQ(rows[output->getConnection()->getValue()].name, "SDI 1");

    // The value is a position in the connector table, counted from 0, so 2 stands for "SDI 3". On
    // a closed stream the choice shows in getConnections at once, but routing waits for the open.
    output->getConnection()->setValue(2, zk::ValueChangeInfo()); // "SDI 3"
    ASSERT_EQ(output->getConnections().size(), 1u);
    EXPECT_EQ(output->getConnections()[0].name, "SDI 3");
    ASSERT_TRUE(output->open());
    EXPECT_EQ(fake.routing().count(49), 1u) << "SDI 3's sink is fed";
    EXPECT_EQ(fake.routing().count(45), 0u) << "SDI 1's sink is left alone";

    // Open: the stream reopens on the new connector with a new playback thread.
    output->getConnection()->setValue(3, zk::ValueChangeInfo()); // "SDI 4"
    EXPECT_EQ(fake.routing().count(51), 1u);
    // Two setups, one from the open and one from the reopening, with a single stop between them.
    // The counts are read straight after the change, so the reopening has to be finished when
    // setValue returns.
    EXPECT_EQ(system.log().count("AutoCirculateInitForOutput"), 2u);
    EXPECT_EQ(system.log().count("AutoCirculateStop"), 1u);
    output->close();
}

TEST_F(AJAOutputTest, AGoneCardDoesNotMakeThePlaybackThreadSpin)
{
    FakeNTV2Card& fake = addCard();
    auto device = makeDevice();
    auto output = outputOf(*device, 0);
    ASSERT_TRUE(output);
    selectFormat(*output, NTV2_FORMAT_720p50);
    ASSERT_TRUE(output->open());
    // Status queries are left out of the log unless asked for, and they are what this test has to
    // count.
    fake.setLogPolling(true);
    system.removeCard(fake);
    // Cleared after the card is gone, so the count leaves out the polls made while it was still
    // there.
    system.log().clear();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t polls = system.log().count("AutoCirculateGetStatus");
    // Time is taken after the count, so it covers at least the period in which the polls were
    // made, even if the machine is slow.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Every call to a gone card fails at once; the worker rests between rounds (5 ms).
    EXPECT_GT(polls, 0u);
    // One poll per millisecond is the limit, about 200 here. A worker that rests 5 ms between
    // rounds makes some 40 rounds in that time, while one that never rests would go far beyond the
    // limit.
    EXPECT_LE(polls, size_t(elapsed)) << "the playback thread polled a gone card " << polls << " times in "
                                      << elapsed << " ms";
    output->close();
}

TEST_F(AJAOutputTest, AQuadOutputOffersTheRowsItsCardCanRoute)
{
    NTV2Model model;
    model.frameStores = 8;
    model.sdiOutputs = 8;
    model.hdmiOutput = true;
    // Counted from 0, so the one 12G connector is SDI 3. That is why the single-link and dual-link
    // rows below start at SDI 3 and no other connector has such rows.
    model.outputs12G = { 2 };
    addCard(model);
    auto device = makeDevice();
    ASSERT_TRUE(device);
    // The quad stream is built directly on the device instead of being fetched from it. It refers
    // to the device, so it is declared later and destroyed earlier.
    auto quad = std::make_shared<zk::CaptureDeviceAJAOutputQuadStream>(*device, "AJA-1_quad0", "Quad", 0);

    const auto rows = zk::CaptureDeviceAJAOutputQuadStream::getOutputConnectionQuadTypes();
    std::vector<std::string> names;
    for (const auto& row : rows)
        names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{ "SDI 3 (Single-Link)", "SDI 3-4 (DualLink)", "SDI 1-4", "SDI 5-8",
                                                "HDMI" }));
    ASSERT_EQ(quad->getConnection()->getNumChoices(), rows.size());
    EXPECT_EQ(quad->getVideoFormat()->getNumChoices(), 0u) << "the mode table holds no 4K row";

    const auto sdi3 = NTV2_CHANNEL3, sdi4 = NTV2_CHANNEL4;
    // The last number of each case is how many crosspoints lie between the frame stores and the
    // connector. The single-link and HDMI rows need 4, while the four-cable SDI rows need none.
    const struct
    {
        const char* row;
        std::vector<NTV2Channel> framebuffers;
        std::vector<NTV2InputCrosspointID> sinks;
        size_t via;
    } cases[] = {
        { "SDI 3 (Single-Link)", { sdi3, sdi4 },
          { GetSDIOutputInputXpt(sdi3, false), GetSDIOutputInputXpt(sdi3, true), GetSDIOutputInputXpt(sdi4, false),
            GetSDIOutputInputXpt(sdi4, true) }, 4 },
        { "SDI 1-4", { NTV2_CHANNEL1, NTV2_CHANNEL2, sdi3, sdi4 },
          { NTV2InputCrosspointID(45), NTV2InputCrosspointID(47), NTV2InputCrosspointID(49), NTV2InputCrosspointID(51) }, 0 },
        { "SDI 5-8", { NTV2_CHANNEL5, NTV2_CHANNEL6, NTV2_CHANNEL7, NTV2_CHANNEL8 },
          { NTV2InputCrosspointID(53), NTV2InputCrosspointID(55), NTV2InputCrosspointID(57), NTV2InputCrosspointID(59) }, 0 },
        { "HDMI", { NTV2_CHANNEL1, NTV2_CHANNEL2, sdi3, sdi4 },
          { NTV2InputCrosspointID(101), NTV2InputCrosspointID(102), NTV2InputCrosspointID(103), NTV2InputCrosspointID(104) }, 4 },
    };
    for (const auto& c : cases)
    {
        // The choices are selected one after another on the same stream, so each row must replace
        // the frame stores and sinks of the one before and not add to them.
        ASSERT_TRUE(quad->getConnection()->setValueByName(c.row, zk::ValueChangeInfo())) << c.row;
        EXPECT_EQ(quad->getFramebuffers(), c.framebuffers) << c.row;
        EXPECT_EQ(quad->getCrosspoints(), c.sinks) << c.row;
        EXPECT_EQ(quad->getCrosspointsVia().size(), c.via) << c.row;
        // The last channel is asked for because a quad stream takes up all its frame stores, not
        // only the first: "SDI 1-4" has to claim channel 4 too.
        EXPECT_TRUE(quad->usesFramebufferChannel(c.framebuffers.back())) << c.row;
        // However many cables a row uses, the connection listed first is its first connector, so
        // "SDI 5-8" reports "SDI 5". The HDMI row reports the connector's own name, "HDMI 1".
        EXPECT_EQ(quad->getConnections().front().name, c.row == std::string("HDMI") ? "HDMI 1"
                                                        : c.row == std::string("SDI 5-8") ? "SDI 5"
                                                        : c.row == std::string("SDI 1-4") ? "SDI 1" : "SDI 3")
            << c.row;
    }
    // The loop ended on HDMI. That row uses the frame store of channel 1 but not the SDI 1
    // connector, so the connector must count as unused.
    EXPECT_FALSE(quad->usesConnection(zk::CaptureDeviceAJA::VideoOutputConnectionTypes[0]));
}

// ----------------------------------------------------------------------------------------------
// The playback thread against a render thread handing over frames and a control thread changing
// parameters (which reprogram the card, rebuild the buffer or reopen the stream).

TEST_F(AJAOutputTest, ThreadsPlaybackAgainstFramesAndParameterChanges)
{
    FakeNTV2Card& fake = addCard();
    // The clock below ticks every millisecond for two seconds or more, so keeping the content of
    // each frame and a log of each call would pile up a great deal of data that this test never
    // looks at.
    fake.setRecordContent(false);
    system.log().setRecording(false);
    fake.setClock(FakeNTV2Card::Clock::steady, std::chrono::microseconds(1000));
    auto device = makeDevice();
    auto output = outputOf(*device, 0);
    auto other = outputOf(*device, 1);
    ASSERT_TRUE(output && other);
    selectFormat(*output, NTV2_FORMAT_720p50);
    ASSERT_TRUE(output->open());
    // The second output adds another playback thread on the same card, running while the first one
    // is reprogrammed.
    ASSERT_TRUE(other->open());

    std::atomic<bool> stop{ false };
    std::atomic<uint64_t> accepted{ 0 }, pending{ 0 };
    // This thread stands in for the render side. It only uses calls that may be made while the
    // control loop below changes the stream.
    std::thread render([&] {
        std::vector<uint8_t> picture;
        while (!stop.load())
        {
            // As the render side does: a picture of the size it last saw.
            picture.resize(pictureBytes(*output), 0x50);
            // The format may change between the sizing and this call, so the picture can have the
            // old size. That is part of the test: it may be turned into black but must not be
            // copied past the end of a buffer.
            if (output->processFrameData(picture.data(), picture.size()))
                ++accepted;
            // The sum mixes two things, pending frames and readings of an interlaced mode, so the
            // check at the end only proves that one of them was seen. What counts is that both are
            // read while other threads write.
            pending += output->isFramePending() ? 1 : 0;
            pending += output->getInterlaceMode() == Mode::Progressive ? 0 : 1;
        }
    });

    const NTV2VideoFormat formats[] = { NTV2_FORMAT_720p50, NTV2_FORMAT_1080i50, NTV2_FORMAT_NTSC, NTV2_FORMAT_1080p25 };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The loop goes on until two seconds have passed and eight rounds are done. A slow run, such
    // as one under ThreadSanitizer, therefore still goes through each of the four formats twice.
    for (size_t round = 0; std::chrono::steady_clock::now() < until || round < 8; ++round)
    {
        selectFormat(*output, formats[round % std::size(formats)]);
        output->getReference()->setValueByIndex(round % output->getReference()->getNumChoices(),
                                                zk::ValueChangeInfo());
        // Every fourth round also changes the ring size, which restarts the open stream. Round 3
        // sets 5 buffers, round 7 sets 3 and round 11 sets 7, so the size stays between 2 and 7.
        if (round % 4 == 3)
            output->getHardwareBuffers()->setValue(2 + int(round % 6), zk::ValueChangeInfo());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    // The render thread has to end before the streams close, so no more frames are handed over
    // during or after the close.
    render.join();
    other->close();
    output->close();
    EXPECT_GT(accepted.load(), 0u);
    EXPECT_GT(fake.transferred(ch1).size(), 0u);
    EXPECT_GT(pending.load(), 0u);
}

// ----------------------------------------------------------------------------------------------
// On llvmpipe: pictures drawn between begin and end that reach the card, and the order of fields
// through the output's interlace pass and the input's deinterlace pass.

class AJARenderTest : public sourcetest::SourceRootTest, public FakeAJA
{
protected:
    // Input chains need the render-pass manager.
    void SetUp() override { bringUp(zk::Zenkit::RENDER_PASSES_BIT); }

    // One picture of a grey level through the output's begin and end.
    void draw(zk::CaptureDeviceAJAOutputBase& output, float grey)
    {
        // The assertion leaves only this helper. If begin refuses, nothing is drawn and end is not
        // called, and the test itself carries on with a failure recorded.
        ASSERT_TRUE(output.begin(*renderer, zk::TimeInfo()));
        zk::gfx::clear(grey, grey, grey, 1.0f, false);
        EXPECT_TRUE(output.end(*renderer));
    }

    // The next captured frame through the input's chain, as the input's affect runs it.
    zk::TextureRef captureThroughChain(FakeNTV2Card& fake, zk::CaptureDeviceAJAInput& input, zk::RenderPassChain& chain)
    {
        const zk::TimeInfo time;
        zk::TextureRef frame;
        // No frames arrive by themselves, since the clock has to be stepped. Each try gives one
        // interrupt and 2 ms for the capture thread; after 100 tries the frame is still null and
        // so is the result.
        for (int i = 0; i < 100 && !frame; ++i)
        {
            fake.stepVerticalInterrupts(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            frame = input.getTexture(*renderer, time);
        }
        if (!frame || !input.updateRenderChain(chain, *renderer, time, *frame))
            return {};
        zk::AffectorContext context;
        context.addExtension(std::make_unique<zk::ContextExtensionGFX>(*renderer));
        zk::AffectableGroup group;
        group.addNewAffectable<zk::AffectableVideoTexture>(frame);
        // Set after the frame has arrived, so the chain gets the size of the signal captured now,
        // not that of an earlier format.
        chain.setSize(int(input.getWidth()), int(input.getHeight()));
        EXPECT_TRUE(chain.affect(context, group));
        return zk::GetFirstVideoTexture(group).getTexture();
    }

};

TEST_F(AJARenderTest, PicturesDrawnBetweenBeginAndEndReachTheCardAndARefusedOpenLeavesNothingToDrawInto)
{
    FakeNTV2Card& fake = addCard();
    auto device = makeDevice();
    auto input = std::dynamic_pointer_cast<zk::CaptureDeviceAJAInput>(device->getInput(0).lock());
    auto output = outputOf(*device, 1);
    ASSERT_TRUE(input && output);
    // Output 1 has a channel of its own, apart from input 0's. The two can therefore only collide
    // over the connector, which is the case wanted here.
    const NTV2Channel ch2 = NTV2_CHANNEL2;
    selectFormat(*output, NTV2_FORMAT_720p50);
    output->getHardwareBuffers()->setValue(2, zk::ValueChangeInfo());
    // Output 1 on the connector that input 0 takes.
    output->getConnection()->setValue(0, zk::ValueChangeInfo());
    ASSERT_EQ(output->getConnections().front().name, "SDI 1");
    ASSERT_TRUE(input->open());

    // The input's open has routed its own signal, so the log is cleared to leave only what the
    // refused open does.
    system.log().clear();
    EXPECT_FALSE(output->open());
    EXPECT_EQ(system.log().count("Connect"), 0u) << "nothing routed";
    EXPECT_FALSE(output->getStreamInUse());
    EXPECT_FALSE(output->begin(*renderer, zk::TimeInfo())) << "a refused open leaves no render state";
    EXPECT_TRUE(fake.transferred(ch2).empty());

    // Once the input lets go of the connector, the same output opens without being set up again:
    // the refusal left its settings as they were.
    input->close();
    ASSERT_TRUE(output->open());
    draw(*output, 1.0f);
    const std::vector<uint8_t> shown = showNext(fake, ch2);
    // Makes sure that the last offset read below, the start of row 719, lies within the displayed
    // bytes.
    ASSERT_GE(shown.size(), size_t(1280) * 2 * 720);
    // White: luma near 235 (video range) or 255 (full range), chroma near 128.
    for (size_t at : { size_t(0), size_t(1280) * 2 * 360 + 640, size_t(1280) * 2 * 719 })
    {
        // Each offset is even and so falls on a chroma byte, with the luma byte right after it.
        // The three spots are the top left corner, a point in the middle row and the start of the
        // last row.
        EXPECT_GT(shown[at + 1], 200) << at;
        EXPECT_NEAR(int(shown[at]), 128, 4) << at;
    }
    output->close();
}

TEST_F(AJARenderTest, FieldOrderOfRenderedPicturesAndCapturedFields)
{
    FakeNTV2Card& fake = addCard();
    auto device = makeDevice();
    auto input = std::dynamic_pointer_cast<zk::CaptureDeviceAJAInput>(device->getInput(0).lock());
    auto output = outputOf(*device, 1);
    ASSERT_TRUE(input && output);
    const NTV2Channel ch2 = NTV2_CHANNEL2;
    output->getHardwareBuffers()->setValue(2, zk::ValueChangeInfo());

    const struct
    {
        NTV2VideoFormat format;
        Mode outputMode, inputMode;
    } cases[] = {
        { NTV2_FORMAT_1080i50, Mode::UpperFieldFirst, Mode::LowerFieldFirst },
        { NTV2_FORMAT_NTSC, Mode::LowerFieldFirst, Mode::UpperFieldFirst },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        // The field that comes first in time on the wire: its rows in a frame.
        const size_t firstRow = IsLowerFieldFirst(c.format) ? 1 : 0;

        // Output: a light picture, then a dark one, woven into one frame.
        selectFormat(*output, c.format);
        EXPECT_EQ(output->getInterlaceMode(), c.outputMode);
        ASSERT_TRUE(output->open());
        draw(*output, 0.8f);
        // An interlaced frame is made of two rendered pictures, one for each field, so it takes
        // both draws before there is a frame for showNext to wait for.
        draw(*output, 0.2f);
        const std::vector<uint8_t> frame = showNext(fake, ch2);
        const size_t row = size_t(output->getWidth()) * 2;
        ASSERT_GE(frame.size(), row * output->getHeight());
        for (size_t y = 0; y < 8; ++y)
        {
            // Pixel 101 of the row: 2 bytes per pixel give offset 202 for its chroma, and its luma
            // comes next at 203. Grey 0.8 ends up well above 128 and grey 0.2 well below, so the
            // two pictures cannot be confused.
            const uint8_t luma = frame[y * row + 2 * 101 + 1];
            const bool firstField = (y % 2) == firstRow;
            // The first rendered picture goes out in the field shown first.
            EXPECT_EQ(luma > 128, firstField) << "row " << y << " luma " << int(luma);
        }
        output->close();

        // Input: the first field in time bright, the second dark, line-doubled by the deinterlace
        // pass into one progressive picture.
        fake.setInputSignal(NTV2_INPUTSOURCE_SDI1, c.format);
        fake.setInputFieldPattern(NTV2_INPUTSOURCE_SDI1, 200, 50);
        ASSERT_TRUE(input->open());
        std::shared_ptr<zk::RenderPassChain> chain(new zk::RenderPassChain(), zk::GfxObjectDeleter());
        chain->setAlwaysRendered(true);
        // This first result is dropped on purpose and overwritten by the next call; only the
        // capture's effect on the input matters.
        zk::TextureRef out = captureThroughChain(fake, *input, *chain);
        // The first frame sets the mode; the pass follows it from the next one.
        out = captureThroughChain(fake, *input, *chain);
        ASSERT_TRUE(out);
        EXPECT_EQ(input->getInterlaceMode(), c.inputMode);
        ASSERT_TRUE(chain->getRenderPassByName("Deinterlace"));
        const std::vector<uint8_t> pixels = out->getPixels();
        const size_t stride = size_t(out->getHardwareWidth()) * 4;
        for (size_t y = 0; y < 8; ++y)
        {
            // The bright field has luma 200 and the dark one 50. A limit of 150 also rejects a
            // blend of the two, which would be about 125, so the test passes only if the dark
            // field is left out altogether.
            const uint8_t red = pixels[y * stride + 101 * 4];
            // Every row shows the first field in time; the second is dropped.
            EXPECT_GT(red, 150) << "row " << y;
        }
        input->close();
        // Taking the signal away lets the next case start without one, so the input cannot carry
        // on with the old format and has to pick up the new one.
        fake.removeInputSignal(NTV2_INPUTSOURCE_SDI1);
    }
}

} // namespace
