#include "tarnel/media/player/QNMediaTouchBar.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

using Image = qn::MediaTouchBarHost::Image;

// Shows what the controller writes and, like a platform control, answers every write with the
// control's action, which the controller must not send on.
struct FakeHost : qn::MediaTouchBarHost
{
    void setToggle(bool on, Image image) override
    {
        toggleOn = on;
        toggleImage = image;
        if (bar)
            bar->buttonChanged(on);
    }
    void setScrubber(double value, const char* text) override
    {
        scrubber = value;
        label = text;
        if (bar)
            bar->sliderChanged(value);
    }
    void setToggleImage(Image image) override { toggleImage = image; }
    void sendDirection(int direction, int source) override { directions.emplace_back(direction, source); }
    void sendNormalisedPosition(double normalised, int source) override { positions.emplace_back(normalised, source); }

    qn::MediaItemTouchBar* bar = nullptr;
    std::optional<bool> toggleOn;
    std::optional<Image> toggleImage;
    std::optional<double> scrubber;
    std::string label = "unset";
    std::vector<std::pair<int, int>> directions;
    std::vector<std::pair<double, int>> positions;
};

TEST(MediaTouchBarTest, ToggleScrubberAndTheControllersOwnWrites)
{
    FakeHost host;
    qn::MediaItemTouchBar bar(host, 2.0, 12.0);
    host.bar = &bar;

    // What each direction shows; none of these writes goes out again.
    const struct
    {
        int direction;
        bool on;
        Image image;
    } shown[] = { { 0, true, Image::Pause }, { 1, false, Image::Play }, { 2, true, Image::Pause } };
    for (const auto& c : shown)
    {
        SCOPED_TRACE(c.direction);
        bar.updateDirection(c.direction);
        EXPECT_EQ(host.toggleOn, c.on);
        EXPECT_EQ(host.toggleImage, c.image);
    }
    bar.updatePosition(7.0);
    EXPECT_EQ(host.scrubber, 7.0);
    EXPECT_EQ(host.label, "");
    EXPECT_TRUE(host.directions.empty());
    EXPECT_TRUE(host.positions.empty());

    // Playing backwards, a touch turns the toggle off: pause, shown as Play.
    bar.updateDirection(0);
    bar.buttonChanged(false);
    ASSERT_EQ(host.directions.size(), 1u);
    EXPECT_EQ(host.directions[0], std::make_pair(1, 17));
    EXPECT_EQ(host.toggleImage, Image::Play);
    bar.buttonChanged(true);
    EXPECT_EQ(host.directions.back(), std::make_pair(2, 17));
    EXPECT_EQ(host.toggleImage, Image::Pause);

    // The scrubber maps its span onto 0..1 and clamps.
    const std::pair<double, double> drags[] = { { 12.0, 1.0 }, { 2.0, 0.0 }, { 7.0, 0.5 }, { 20.0, 1.0 }, { -3.0, 0.0 } };
    for (const auto& [value, normalised] : drags)
    {
        bar.sliderChanged(value);
        ASSERT_FALSE(host.positions.empty());
        EXPECT_DOUBLE_EQ(host.positions.back().first, normalised) << value;
        EXPECT_EQ(host.positions.back().second, 17);
    }
}

TEST(MediaTouchBarTest, NothingIsMadeWithoutAPlatformBar)
{
    // The item is never touched: a reference is all the constructor takes.
    alignas(16) unsigned char storage[16] = {};
    qn::MediaTouchBar bar(*reinterpret_cast<media::Item*>(storage));
    EXPECT_FALSE(bar.isActive());
}

} // namespace
