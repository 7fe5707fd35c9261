/*
 * Runs a 512-channel frame buffer through short write sequences and compares its size, values and
 * changed channels with a table, then reads copies of it while a second thread writes. The packet
 * log and the repeating output take their time from a lambda over a local variable, in
 * milliseconds, so a test moves the clock by assigning to it and never sleeps. A frame's changes
 * last until commit(), so the order of setData() and commit() in a row decides what it expects.
 */
#include "qn/dmx/QNDmxData.h"
#include "qn/dmx/QNDmxOutput.h"

#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts up from first and wraps after 255. With the default start, index 9 holds 10 and index 511
// holds 512 mod 256 = 0, which the rows below rely on.
std::vector<uint8_t> bytes(size_t n, uint8_t first = 1)
{
    std::vector<uint8_t> out(n);
    std::iota(out.begin(), out.end(), first);
    return out;
}

TEST(DmxDataTest, FramesChangesAndCommits)
{
    struct Row
    {
        const char* name;
        std::function<void(qn::DmxData&)> steps;
        uint16_t size;
        std::vector<std::pair<uint16_t, uint8_t>> channels;
        // The complete list in ascending order, so an extra changed channel fails a row as much as
        // a missing one.
        std::vector<uint16_t> changed;
        bool logged = false;
    };
    const std::vector<Row> rows = {
        { "513 bytes change nothing",
          [](qn::DmxData& d) {
              d.setData(bytes(3, 9).data(), 3);
              // The refusal has to leave the three bytes from before in place: size 3, channel 0
              // still 9, channels 0 to 2 still changed.
              d.setData(bytes(513).data(), 513);
          },
          3, { { 0, 9 }, { 3, 0 } }, { 0, 1, 2 }, true },
        { "0 bytes empty the count", [](qn::DmxData& d) {
              d.setData(bytes(512).data(), 512);
              d.commit();
              // Only the count drops to 0. Channel 0 keeps its 1 and nothing counts as changed.
              d.setData(nullptr, 0);
          }, 0,
          { { 0, 1 } }, {} },
        { "10 bytes after 512 keep the rest",
          [](qn::DmxData& d) {
              d.setData(bytes(512).data(), 512);
              d.commit();
              // 200 differs from the committed 1 to 10, so all ten channels change. Channel 10
              // keeps 11 from the longer frame although the size is now 10.
              const std::vector<uint8_t> ten(10, 200);
              d.setData(ten.data(), ten.size());
          },
          10, { { 9, 200 }, { 10, 11 }, { 511, 0 } }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { "{0, 5} on a fresh buffer changes channel 1",
          [](qn::DmxData& d) {
              // A fresh buffer reads as zeros, so writing 0 to channel 0 is no change.
              const uint8_t two[] = { 0, 5 };
              d.setData(two, 2);
          },
          2, { { 0, 0 }, { 1, 5 } }, { 1 } },
        { "after commit nothing has changed",
          [](qn::DmxData& d) {
              const uint8_t two[] = { 0, 5 };
              d.setData(two, 2);
              // Committing also puts the size back to 0, while the value 5 stays readable.
              d.commit();
          },
          0, { { 1, 5 } }, {} },
        { "channel 511", [](qn::DmxData& d) { d.setChannel(511, 7); }, 512, { { 511, 7 } }, { 511 } },
        { "channel 512 is nothing", [](qn::DmxData& d) { d.setChannel(512, 7); }, 0, { { 512, 0 } }, {} },
        { "invalidate past the end",
          [](qn::DmxData& d) {
              d.setChannel(3, 1);
              d.commit();
              // The range would end at 600, yet it is accepted and the size stops at 512. Channel
              // 3 counts as changed again, the zero channels from 500 on do not.
              EXPECT_TRUE(d.invalidate(500, 100));
          },
          512, { { 3, 1 } }, { 3 } },
        { "invalidate from 512 is refused", [](qn::DmxData& d) { EXPECT_FALSE(d.invalidate(512, 1)); }, 0, {}, {} },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        zktest::LogCapture log;
        qn::DmxData data;
        row.steps(data);
        EXPECT_EQ(data.getSize(), row.size);
        for (const auto& [channel, value] : row.channels)
            EXPECT_EQ(data.getChannel(channel), value) << channel;
        std::vector<uint16_t> changed;
        // Goes one past the last channel, so index 512 is asked too and must report no change.
        for (uint16_t c = 0; c < 513; ++c)
            if (data.hasChanged(c))
                changed.push_back(c);
        EXPECT_EQ(changed, row.changed);
        EXPECT_EQ(log.containsText("setData") && log.containsText("Cannot update DmxData, too many bytes provided."),
                  row.logged);
    }
}

// The copies handed out never show a frame half written: every frame here is one value throughout.
TEST(DmxDataTest, CopiesAreTakenWhole)
{
    qn::DmxData data;
    std::atomic<bool> stop{ false };
    std::thread writer([&] {
        std::vector<uint8_t> frame(512);
        for (int i = 0; !stop.load(); ++i)
        {
            // The cast wraps i at 256, so neighbouring frames still differ in value.
            std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(i));
            data.setData(frame.data(), frame.size());
            data.commit();
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        // The two copies come from separate calls and may belong to different frames, so each is
        // compared only with its own first byte.
        for (const auto& values : { data.getData(), data.getPreviousData() })
            ASSERT_TRUE(std::all_of(values.begin(), values.end(), [&](uint8_t v) { return v == values[0]; }));
    }
    // The writer loops until it sees this flag, so it has to be set before the join.
    stop.store(true);
    writer.join();
}

TEST(DmxUniverseLogTest, RatesCountTheLastSecondOnItsClock)
{
    double now = 10000.0;
    qn::DmxUniverseLog log([&now] { return now; });
    const auto frame = bytes(600);
    // Stores fall at 10000, 10400 and 10800. At 11100 the first is 1100 ms old and drops out,
    // leaving 2; at 11500 the second goes, at 11900 the third.
    const struct
    {
        double advance;
        bool store;
        unsigned rate;
    } rows[] = {
        { 0, true, 1 }, { 400, true, 2 }, { 400, true, 3 }, { 300, false, 2 }, { 400, false, 1 }, { 400, false, 0 },
    };
    for (const auto& row : rows)
    {
        now += row.advance;
        if (row.store)
        {
            EXPECT_TRUE(log.store(3, 4, 0x0100007F, frame.data(), static_cast<unsigned>(frame.size())));
        }
        EXPECT_EQ(log.getPacketsPerSecond(3, 4), row.rate) << now;
    }
    uint32_t source = 0;
    std::vector<uint8_t> out(512);
    ASSERT_TRUE(log.read(3, 4, source, out.data(), 512));
    EXPECT_EQ(source, 0x0100007Fu);
    // 600 bytes were stored, and the read gives back the first 512.
    EXPECT_EQ(out, std::vector<uint8_t>(frame.begin(), frame.begin() + 512));
    // Index 16 is refused: no store, no read, no rate.
    EXPECT_FALSE(log.store(16, 0, 1, frame.data(), 10));
    EXPECT_FALSE(log.store(0, 16, 1, frame.data(), 10));
    EXPECT_FALSE(log.read(16, 0, source, out.data(), 10));
    EXPECT_EQ(log.getPacketsPerSecond(0, 16), 0u);
    // 16 & 15 is 0, so an index masked instead of refused would have been counted here.
    EXPECT_EQ(log.getPacketsPerSecond(0, 0), 0u);
}

} // namespace

namespace {

// Counts the repeats as well as the direct calls, because update() repeats through the virtual
// send(). The clock is held by reference and must outlive the output.
class CountingOutput : public qn::DmxOutput
{
public:
    explicit CountingOutput(double& now) : qn::DmxOutput([&now] { return now; }) {}
    void send(const uint8_t* data) override
    {
        ++sends;
        last = data[0];
        qn::DmxOutput::send(data);
    }
    int sends = 0;
    uint8_t last = 0;
};

TEST(DmxOutputTest, TheLastFrameGoesAgainAfterASecondOfSilence)
{
    double now = 5000.0;
    CountingOutput output(now);
    output.update();
    EXPECT_EQ(output.sends, 0) << "nothing to repeat before a first frame";
    std::vector<uint8_t> frame(512, 42);
    output.send(frame.data());
    // The first frame goes out at 5000. Exactly 1000 ms later is still too early, 6001 repeats it,
    // and that repeat restarts the wait: 6500 is 499 ms after it, 7002 is 1001 ms after it.
    const struct
    {
        double at;
        int sends;
    } rows[] = { { 5500, 1 }, { 6000, 1 }, { 6001, 2 }, { 6500, 2 }, { 7002, 3 } };
    for (const auto& row : rows)
    {
        now = row.at;
        output.update();
        EXPECT_EQ(output.sends, row.sends) << row.at;
    }
    EXPECT_EQ(output.last, 42);
}

} // namespace
