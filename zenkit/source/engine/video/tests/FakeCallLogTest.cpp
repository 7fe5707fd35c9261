// The call log and failure plan that both fake card layers share.

#include "video/sources/capture/fake/ZKFakeCallLog.h"
#include "video/sources/capture/fake/ZKFakeStateWaiter.h"
#include "video/sources/capture/fake/ZKFakeVideoPattern.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using zk::fake::CallLog;
using zk::fake::CallRecorder;
using zk::fake::FailurePlan;

// A rule names an exact method, so one for Pause leaves PauseStreams alone, and may narrow itself
// by object prefix and by text within the arguments. Only a matching call uses up a rule's count:
// in the QueryInterface case the IDeckLinkInput attempt passes by, and the single failure is still
// there for IDeckLinkStatus.
TEST(FakeFailurePlan, RulesMatchMethodObjectPrefixAndArgumentsAndWearOut)
{
    struct Attempt
    {
        const char* object;
        const char* method;
        const char* args;
        // nullopt means no rule applied. It differs from an injected 0, which the "twice, then
        // never" case expects as a real answer.
        std::optional<int64_t> expected;
    };
    const struct
    {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything.
        void (*arm)(FailurePlan&);
        std::vector<Attempt> attempts;
    } cases[] = {
        { "once, any object",
          [](FailurePlan& p) { p.fail("StartStreams", -5); },
          { { "card0.input", "StartStreams", "", -5 }, { "card0.input", "StartStreams", "", std::nullopt } } },
        { "twice, then never",
          [](FailurePlan& p) { p.fail("Connect", 0, 2); },
          { { "aja0", "Connect", "1, 2", 0 }, { "aja0", "Connect", "1, 2", 0 }, { "aja0", "Connect", "", std::nullopt } } },
        { "for ever",
          [](FailurePlan& p) { p.failAlways("GetInt", 7); },
          { { "a", "GetInt", "", 7 }, { "b", "GetInt", "", 7 }, { "c", "GetInt", "", 7 } } },
        { "object prefix selects the card",
          [](FailurePlan& p) { p.failAlways("StopStreams", 1, "card1"); },
          { { "card0.input", "StopStreams", "", std::nullopt }, { "card1.input", "StopStreams", "", 1 } } },
        { "arguments must contain the text",
          [](FailurePlan& p) { p.fail("QueryInterface", 9, 1, "", "IDeckLinkStatus"); },
          { { "card0", "QueryInterface", "IDeckLinkInput", std::nullopt },
            { "card0", "QueryInterface", "IDeckLinkStatus", 9 },
            { "card0", "QueryInterface", "IDeckLinkStatus", std::nullopt } } },
        { "other methods untouched",
          [](FailurePlan& p) { p.failAlways("Pause", 3); },
          { { "x", "PauseStreams", "", std::nullopt }, { "x", "Pause", "", 3 } } },
        { "first armed rule wins, later ones wait their turn",
          [](FailurePlan& p) {
              // Both rules match the same call, but one take() uses up only one of them: the first
              // attempt gets 1, the second gets 2, the third nothing.
              p.fail("M", 1);
              p.fail("M", 2);
          },
          { { "o", "M", "", 1 }, { "o", "M", "", 2 }, { "o", "M", "", std::nullopt } } },
        { "zero times arms nothing",
          [](FailurePlan& p) { p.fail("M", 1, 0); },
          { { "o", "M", "", std::nullopt } } },
    };
    for (const auto& c : cases)
    {
        // Each case needs a fresh plan, since take() wears rules down; within a case the attempts
        // share it, so their order matters.
        FailurePlan plan;
        c.arm(plan);
        size_t i = 0;
        for (const auto& a : c.attempts)
            EXPECT_EQ(plan.take(a.object, a.method, a.args), a.expected) << c.name << ", attempt " << i++;
    }
}

TEST(FakeCallLog, KeepsTheNewestEntriesAndSelectsByMethodAndObjectPrefix)
{
    CallLog log(3);
    // Every entry goes in with sequence 0 and the log numbers them itself from 1. With room for
    // three, M0 and M1 fall out and M2, M3, M4 stay as 3, 4, 5.
    for (int i = 0; i < 5; ++i)
        log.record({ 0, i % 2 ? "card1.output" : "card0.input", "M" + std::to_string(i), std::to_string(i), "S_OK", "" });
    const auto all = log.calls();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.front().method, "M2");
    EXPECT_EQ(all.back().sequence, 5u);
    EXPECT_EQ(log.droppedCount(), 2u);
    // An empty method matches every method. M0, M2 and M4 were card0 calls, but M0 has been
    // dropped, which leaves 2.
    EXPECT_EQ(log.count({}, "card0"), 2u);
    EXPECT_EQ(log.count("M3", "card1"), 1u);
    EXPECT_EQ(log.count("M3", "card0"), 0u);
    EXPECT_EQ(log.lines("M4"), std::vector<std::string>{ "card0.input M4(4) -> S_OK" });

    log.setRecording(false);
    log.record({ 0, "x", "M9", "", "", "" });
    EXPECT_EQ(log.count("M9"), 0u);
}

TEST(FakeCallRecorder, RecordsResultsAndOutParametersAndHonoursKeep)
{
    CallRecorder recorder;
    recorder.failures().fail("Fails", -1);
    {
        // The FourCCArg wrapper makes the number print as the quoted characters 'Hi50'; the bare 3
        // and true print as they are.
        auto call = recorder.begin("obj", "Works", zk::fake::argsText(zk::fake::FourCCArg{ 0x48693530 }, 3, true));
        call.answer("1920x1080");
        EXPECT_TRUE(call.ok(true));
    }
    {
        auto call = recorder.begin("obj", "Fails");
        // ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(call.injected());
        EXPECT_EQ(*call.injected(), -1);
    }
    {
        // The last argument turns keeping off, so this successful call is missing from the lines
        // expected below.
        auto call = recorder.begin("obj", "Quiet", "", false);
        call.ok(true);
    }
    EXPECT_EQ(recorder.log().lines(),
              (std::vector<std::string>{ "obj Works('Hi50', 3, true) -> true [1920x1080]", "obj Fails() -> failed" }));
}

TEST(FakeStateWaiter, WakesOnTheChangeThatMakesTheConditionTrue)
{
    zk::fake::StateWaiter waiter;
    // Atomic because the changer thread writes it while the waiting thread's condition reads it.
    std::atomic<int> value{ 0 };
    std::thread changer([&] {
        for (int i = 1; i <= 50; ++i)
        {
            // The value must change before the bump: after a bump that came first, the waiter
            // could test the old value, and no later bump would follow the 50.
            value = i;
            waiter.bump();
        }
    });
    // Waits for the final value, which stays true once reached; an intermediate one could pass
    // unseen between two checks.
    EXPECT_TRUE(waiter.waitUntil([&] { return value.load() == 50; }));
    changer.join();
    EXPECT_FALSE(waiter.waitUntil([] { return false; }, std::chrono::milliseconds(1)));
}

TEST(FakeVideoPattern, BarsCarryTheSameColourInBothPixelFormats)
{
    const int width = 64, height = 3;
    // The UYVY buffer has 7 marker bytes beyond its 64 x 2 x 3 = 384 picture bytes, to show
    // whether the fill runs past the end.
    std::vector<uint8_t> uyvy(size_t(width) * 2 * height + 7, 0xEE), bgra(size_t(width) * 4 * height, 0);
    zk::fake::fillBarsUYVY(uyvy.data(), width, height, size_t(width) * 2);
    zk::fake::fillBarsBGRA(bgra.data(), width, height, size_t(width) * 4);
    const auto& bars = zk::fake::colourBars();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2)
        {
            const auto& c = bars[size_t(zk::fake::barForColumn(x, width))];
            // UYVY packs two pixels into four bytes with shared chroma, hence the step of 2 in x.
            // For x = 10, y = 1 this is byte 128 + 20 = 148, and the BGRA pixel below starts at
            // 256 + 40 = 296.
            const uint8_t* p = uyvy.data() + size_t(y) * width * 2 + size_t(x) * 2;
            ASSERT_EQ(p[0], c.cb) << x;
            ASSERT_EQ(p[1], c.y) << x;
            ASSERT_EQ(p[2], c.cr) << x;
            const uint8_t* q = bgra.data() + size_t(y) * width * 4 + size_t(x) * 4;
            ASSERT_EQ(q[0], c.b);
            ASSERT_EQ(q[1], c.g);
            ASSERT_EQ(q[2], c.r);
            ASSERT_EQ(q[3], 255);
        }
    EXPECT_EQ(uyvy.back(), 0xEE) << "bytes past the picture are left alone";
    // BT.709 video range: white 75 % is Y 180, black is Y 16 with neutral chroma.
    EXPECT_EQ(bars[0].y, 180);
    // Video-range luma spans 219 steps above 16: 75 % white is 16 + 0.75 x 219 = 180.25, stored as
    // 180, and black adds nothing to the 16.
    EXPECT_EQ(bars[7].y, 16);
    EXPECT_EQ(bars[7].cb, 128);
    EXPECT_EQ(bars[7].cr, 128);
}

} // namespace
