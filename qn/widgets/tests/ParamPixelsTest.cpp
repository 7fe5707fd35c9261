// The image view: conversions one at a time, the placement of the picture, and a disabled
// parameter's grey over it on the screen.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "params/parameters/ZKParamPixels.h"
#include "params/parameters/ZKParameter.h"
#include "video/formats/pixels/ZKPixels.h"
#include "qn/widgets/QNParamPixelsComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using qntest::runLoopUntil;

// Packed RGB pixels of one colour, red first as the engine keeps them.
std::shared_ptr<zk::Pixels> solidPixels(int width, int height, juce::Colour colour)
{
    auto pixels = std::make_shared<zk::Pixels>(uint32_t(width), uint32_t(height), uint16_t(3));
    uint8_t* data = pixels->getData();
    for (int i = 0; i < width * height; ++i)
    {
        data[i * 3] = colour.getRed();
        data[i * 3 + 1] = colour.getGreen();
        data[i * 3 + 2] = colour.getBlue();
    }
    return pixels;
}

// Counts the repaints the finished conversions ask for.
struct CountingView : qn::ParamPixelsComponent
{
    void handleAsyncUpdate() override
    {
        ++updates;
        qn::ParamPixelsComponent::handleAsyncUpdate();
    }
    std::atomic<int> updates{ 0 };
};

// A conversion of an image of gatedWidth waits at a gate the test opens; every conversion and
// every update of the image notes when it begins and ends.
struct GatedView : CountingView
{
    void updateImage() override
    {
        const std::string n = std::to_string(++imageUpdates);
        note("update " + n);
        CountingView::updateImage();
        note("update returned " + n);
    }
    bool convertPixels(const zk::Pixels& pixels, juce::Image& into, bool swap) override
    {
        const std::string size = std::to_string(pixels.getWidth());
        note("start " + size);
        if (int(pixels.getWidth()) == gatedWidth)
        {
            std::unique_lock<std::mutex> hold(lock);
            // Generous: a test that never opens the gate fails rather than hangs.
            changed.wait_for(hold, std::chrono::seconds(60), [&] { return gateOpen; });
        }
        const bool ok = CountingView::convertPixels(pixels, into, swap);
        note("end " + size);
        return ok;
    }

    void note(const std::string& what)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            log.push_back(what);
        }
        changed.notify_all();
    }
    bool logged(const std::string& what)
    {
        return std::find(log.begin(), log.end(), what) != log.end();
    }
    // Waits until one of the entries is logged or the deadline passes.
    bool waitForAny(const std::vector<std::string>& entries, std::chrono::milliseconds deadline)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, deadline, [&] {
            return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return logged(e); });
        });
    }
    void openGate()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            gateOpen = true;
        }
        changed.notify_all();
    }
    std::vector<std::string> snapshotLog()
    {
        std::lock_guard<std::mutex> hold(lock);
        return log;
    }

    int gatedWidth = 0;
    int imageUpdates = 0; // message thread
    std::mutex lock;
    std::condition_variable changed;
    bool gateOpen = false;
    std::vector<std::string> log;
};

class ParamPixelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<qntest::EngineRoot>(0x04, true);
        ASSERT_TRUE(engine->isSetUp());
    }
    void TearDown() override { engine.reset(); }

    std::unique_ptr<qntest::EngineRoot> engine;
};

ptrdiff_t indexIn(const std::vector<std::string>& log, const std::string& entry)
{
    const auto at = std::find(log.begin(), log.end(), entry);
    return at == log.end() ? -1 : at - log.begin();
}

TEST_F(ParamPixelsTest, NewImageWaitsForTheRunningConversion)
{
    GatedView view;
    view.setBounds(0, 0, 40, 40);
    view.gatedWidth = 4;
    auto param = std::make_shared<zk::ParamPixels>("picture");
    param->setValue(solidPixels(4, 4, juce::Colours::red), zk::ValueChangeInfo());
    view.setParam(param);
    ASSERT_TRUE(view.waitForAny({ "start 4" }, std::chrono::seconds(30))) << "the first conversion never ran";

    // While the first conversion is held (attaching was update 1) a new image arrives; the
    // message thread takes it in the loop below. The gate opens once that update has begun and
    // either a second conversion started or the update returned, neither of which a view that
    // waits does while the first one is held; failing both, after a while.
    std::thread opener([&] {
        view.waitForAny({ "update 2" }, std::chrono::seconds(60));
        view.waitForAny({ "start 6", "update returned 2" }, std::chrono::seconds(2));
        view.openGate();
    });
    param->setValue(solidPixels(6, 6, juce::Colours::blue), zk::ValueChangeInfo());
    const bool done = runLoopUntil([&] { return view.waitForAny({ "end 6" }, std::chrono::milliseconds(0)); },
                                   std::chrono::seconds(60));
    opener.join();
    ASSERT_TRUE(done) << "the second conversion never ended";

    const auto log = view.snapshotLog();
    std::string joined;
    for (const auto& e : log)
        joined += e + "; ";
    SCOPED_TRACE(joined);
    ASSERT_GE(indexIn(log, "end 4"), 0);
    EXPECT_LT(indexIn(log, "end 4"), indexIn(log, "start 6")) << "the conversions overlapped";
    EXPECT_LT(indexIn(log, "end 4"), indexIn(log, "update returned 2")) << "the update did not wait";
    // The picture becomes the new one, and stays so once the repaints asked for have run.
    EXPECT_TRUE(runLoopUntil([&] {
        return view.createComponentSnapshot(view.getLocalBounds(), false).getPixelAt(20, 20) == juce::Colours::blue;
    }));
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_GE(view.updates, 1);
    EXPECT_EQ(view.createComponentSnapshot(view.getLocalBounds(), false).getPixelAt(20, 20), juce::Colours::blue);
}

TEST_F(ParamPixelsTest, PlacementFitsThePicture)
{
    const juce::Colour red = juce::Colours::red;
    const struct
    {
        const char* name;
        int placement; // 0: leave the view's own
        int width, height;
        juce::Rectangle<int> drawn; // within a 100 x 100 view
    } cases[] = {
        // 256, the view's own: only reduced, centred.
        { "small stays its size, centred", 0, 20, 10, { 40, 45, 20, 10 } },
        { "large is reduced, centred", 0, 200, 100, { 0, 25, 100, 50 } },
        { "tall is reduced, centred", 0, 50, 400, { 44, 0, 13, 100 } },
        { "stretched fills", juce::RectanglePlacement::stretchToFit, 20, 10, { 0, 0, 100, 100 } },
        { "left top, only reduced", juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop
                                        | juce::RectanglePlacement::onlyReduceInSize,
          20, 10, { 0, 0, 20, 10 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountingView view;
        view.setBounds(0, 0, 100, 100);
        EXPECT_EQ(view.getPlacement(), 256);
        if (c.placement != 0)
            view.setPlacement(c.placement);
        auto param = std::make_shared<zk::ParamPixels>("picture");
        param->setValue(solidPixels(c.width, c.height, red), zk::ValueChangeInfo());
        view.setParam(param);
        ASSERT_TRUE(runLoopUntil([&] { return view.updates >= 1; }));
        const auto shot = view.createComponentSnapshot(view.getLocalBounds(), false);
        juce::Rectangle<int> found;
        bool any = false;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (shot.getPixelAt(x, y) == red)
                {
                    found = any ? found.getUnion({ x, y, 1, 1 }) : juce::Rectangle<int>(x, y, 1, 1);
                    any = true;
                }
        // A reduced edge may fall on a blended column.
        EXPECT_NEAR(found.getX(), c.drawn.getX(), 1) << found.toString();
        EXPECT_NEAR(found.getY(), c.drawn.getY(), 1) << found.toString();
        EXPECT_NEAR(found.getWidth(), c.drawn.getWidth(), 1) << found.toString();
        EXPECT_NEAR(found.getHeight(), c.drawn.getHeight(), 1) << found.toString();
    }
}

TEST_F(ParamPixelsTest, OnlyPixelsParametersMakeAPicture)
{
    CountingView view;
    view.setBounds(0, 0, 10, 10);
    // Another kind converts nothing and draws nothing, but its enabled state still shows.
    auto other = std::make_shared<zk::Param<bool>>("flag", true);
    other->setEnabled(false);
    view.setParam(other);
    EXPECT_FALSE(view.isEnabled());
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(view.updates, 0);

    // An empty pixels parameter converts nothing but still asks for the repaint; detaching
    // leaves the view drawing nothing.
    auto empty = std::make_shared<zk::ParamPixels>("picture");
    view.setParam(empty);
    EXPECT_TRUE(view.isEnabled());
    ASSERT_TRUE(runLoopUntil([&] { return view.updates >= 1; }));
    EXPECT_EQ(view.createComponentSnapshot(view.getLocalBounds(), false).getPixelAt(5, 5).getAlpha(), 0);
    empty->setValue(solidPixels(2, 2, juce::Colours::green), zk::ValueChangeInfo());
    ASSERT_TRUE(runLoopUntil([&] { return view.updates >= 2; }));
    EXPECT_EQ(view.createComponentSnapshot(view.getLocalBounds(), false).getPixelAt(5, 5), juce::Colours::green);
    view.releaseParam(true);
    EXPECT_EQ(view.createComponentSnapshot(view.getLocalBounds(), false).getPixelAt(5, 5).getAlpha(), 0);
}

const juce::Colour backdropColour(0xff000000);

class ParamPixelsWindowTest : public qntest::BackdropWindowTest
{
protected:
    ParamPixelsWindowTest() : BackdropWindowTest({ 100, 100, 300, 200 }, backdropColour) {}
    void SetUp() override
    {
        BackdropWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        engine = std::make_unique<qntest::EngineRoot>(0x04, true);
        ASSERT_TRUE(engine->isSetUp());
    }
    void TearDown() override
    {
        BackdropWindowTest::TearDown();
        engine.reset();
    }
    std::unique_ptr<qntest::EngineRoot> engine;
};

bool near(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) <= 2 && std::abs(a.getGreen() - b.getGreen()) <= 2
           && std::abs(a.getBlue() - b.getBlue()) <= 2;
}

TEST_F(ParamPixelsWindowTest, DisabledParameterGreysThePicture)
{
    CountingView view;
    view.setBounds(20, 20, 100, 100);
    backdrop.addAndMakeVisible(view);
    auto param = std::make_shared<zk::ParamPixels>("picture");
    param->setValue(solidPixels(40, 40, juce::Colours::white), zk::ValueChangeInfo());
    view.setParam(param);
    ASSERT_TRUE(runLoopUntil([&] { return view.updates >= 1; }));

    // 0x55212121 over white and over the black backdrop.
    const auto over = [](juce::Colour below) { return below.overlaidWith(juce::Colour(0x55212121)); };
    const auto origin = view.getScreenPosition();
    const juce::Point<int> inPicture(origin.x + 50, origin.y + 50), besidePicture(origin.x + 10, origin.y + 50);
    const struct
    {
        const char* name;
        bool enabled;
        juce::Colour picture, beside;
    } cases[] = {
        { "enabled", true, juce::Colours::white, backdropColour },
        { "disabled", false, over(juce::Colours::white), over(backdropColour) },
        { "enabled again", true, juce::Colours::white, backdropColour },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        param->setEnabled(c.enabled);
        const auto shot = qntest::takeScreenshotWhen("widgets", std::string("image-view-") + (c.enabled ? "enabled" : "disabled"),
                                                     [&](const juce::Image& s) {
                                                         return near(s.getPixelAt(inPicture.x, inPicture.y), c.picture)
                                                                && near(s.getPixelAt(besidePicture.x, besidePicture.y), c.beside);
                                                     });
        ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
        EXPECT_PRED2(near, shot.getPixelAt(inPicture.x, inPicture.y), c.picture);
        EXPECT_PRED2(near, shot.getPixelAt(besidePicture.x, besidePicture.y), c.beside);
    }
}

} // namespace
