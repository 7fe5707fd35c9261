// The test conversion's token walk of the command line: which values its four options take; and
// the window size the first video opened asks for.

#include "tarnel/shell/TNCommandLine.h"
#include "tarnel/shell/TNMainController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Reading a value does not use its token up: "--path --preset Fast" sets the path to "--preset",
// then the same token is read as an option and takes "Fast". A value that is missing or does not
// start with digits leaves a size of 0.
TEST(ConvertTestOptions, EachOptionTakesTheNextTokenAndAValueThatIsAnOptionWordIsAlsoThatOption)
{
    const struct
    {
        const char* name;
        const char* text;
        juce::String path;
        // Keeps an option that was not given (no value) apart from one given without a name (an
        // empty string); path, width and height make no such difference.
        std::optional<juce::String> preset;
        int width, height;
    } cases[] = {
        { "all four, any order", "--convertTest --width 640 --preset Fast --height 360 --path /m/clip.mov",
          "/m/clip.mov", juce::String("Fast"), 640, 360 },
        { "a quoted path keeps its quotes", "--convertTest --path \"/m/a clip.mov\"", "\"/m/a clip.mov\"", std::nullopt,
          0, 0 },
        { "a quoted preset loses them", "--preset \"TLX 3 High\"", "", juce::String("TLX 3 High"), 0, 0 },
        { "a later preset replaces the earlier", "--preset Fast --preset Slow", "", juce::String("Slow"), 0, 0 },
        { "width of leading digits", "--width 640x --height x360", "", std::nullopt, 640, 0 },
        { "a missing value reads empty", "--width 640 --height", "", std::nullopt, 640, 0 },
        { "a preset without a value is an empty name", "--preset", "", juce::String(), 0, 0 },
        // "--width" takes "--height" (0), and the same token is then "--height" with 360.
        { "a value that is an option word", "--width --height 360", "", std::nullopt, 0, 360 },
        { "a preset named as an option is that option too", "--preset --width 640", "", juce::String("--width"), 640, 0 },
        { "a path that is an option word", "--path --preset Fast", "--preset", juce::String("Fast"), 0, 0 },
        { "options are case-sensitive", "--Width 640 --PATH /m/clip.mov", "", std::nullopt, 0, 0 },
        { "other tokens are skipped", "--convertTest x y --height 10 z", "", std::nullopt, 0, 10 },
        { "nothing", "", "", std::nullopt, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const tarnel::ConvertTestOptions options = tarnel::readConvertTestOptions(c.text);
        EXPECT_EQ(options.path, c.path);
        EXPECT_EQ(options.presetName.has_value(), c.preset.has_value());
        // Presence is compared above, so a mismatch is already reported and the values are read
        // just when both exist.
        if (options.presetName && c.preset)
        {
            EXPECT_EQ(*options.presetName, *c.preset);
        }
        EXPECT_EQ(options.width, c.width);
        EXPECT_EQ(options.height, c.height);
    }
}

// The height follows from the chosen width: 1920 x 1080 gives 1280 * 1080 / 1920 = 720, and 640 x
// 480 gives 720 * 480 / 640 = 540. A width of exactly 1280 still counts as not wide, and the 1281
// square shows that passing 1280 is not enough by itself.
TEST(FirstVideo, AsksForAWindowOf1280WideForWideVideosElse720KeepingTheShapeAndNothingWithoutASize)
{
    const struct
    {
        int width, height;
        zk::optional<juce::Rectangle<int>> size;
    } cases[] = {
        { 1920, 1080, juce::Rectangle<int>(0, 0, 1280, 720) },
        { 1280, 720, juce::Rectangle<int>(0, 0, 720, 405) },
        { 1080, 1920, juce::Rectangle<int>(0, 0, 720, 1280) },
        { 3840, 2160, juce::Rectangle<int>(0, 0, 1280, 720) },
        { 1281, 1281, juce::Rectangle<int>(0, 0, 720, 720) },
        { 640, 480, juce::Rectangle<int>(0, 0, 720, 540) },
        { 0, 1080, {} },
        { 1920, 0, {} },
        { 0, 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Comparing the optionals covers presence too: a zero side must give no value, not an
        // empty rectangle.
        EXPECT_EQ(tarnel::MainController::sizeForFirstVideo({ 0, 0, c.width, c.height }), c.size);
    }
}

} // namespace
