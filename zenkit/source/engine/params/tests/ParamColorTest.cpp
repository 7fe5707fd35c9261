/*
 * Checks a colour parameter, its channel parameters and its palette, which influence each other: a
 * channel edit or a palette pick changes the colour, and a new colour updates the channels.
 * Recording listeners and a signal counter show who is told of a change and how often, while
 * colours are compared with a small tolerance. Palettes are reached through the parameter that
 * owns them, so even the pure palette tests create one first. Python serves as an independent
 * reference for colour conversion and byte packing.
 */
#include "ParamTestSupport.h"

#include "params/parameters/ZKColorPalette.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zk::Color;
using zk::ColorPalette;
using zk::ParamColor;

// "Name=value" of every channel, in container order, with 4 decimals.
std::string channels(const ParamColor& color)
{
    // Fixed notation with four decimals gives the same text for values that differ only by float
    // rounding, for example 1.0000.
    std::ostringstream out;
    out.precision(4);
    out << std::fixed;
    // The downcast relies on the channel container holding range parameters only. The stream
    // position is still 0 for the first channel, so no separator is written before it.
    for (const auto& p : color.getChannelContainer()->getParams())
        out << (out.tellp() > 0 ? " " : "") << p->getName() << "="
            << static_cast<const zk::ParamRange&>(*p).getValue();
    return out.str();
}

// Joins the entry names with commas, so that one comparison covers both the naming and the order
// of a palette.
std::string names(const ColorPalette& palette)
{
    std::string out;
    for (size_t i = 0; i < palette.size(); ++i)
        out += (i ? "," : "") + palette.getName(i);
    return out;
}

// Alpha is compared too. A NaN in any channel makes the result false, since a comparison with NaN
// never holds.
bool near(const Color& a, const Color& b, float eps = 1e-5f)
{
    return std::fabs(a.r - b.r) <= eps && std::fabs(a.g - b.g) <= eps && std::fabs(a.b - b.b) <= eps &&
           std::fabs(a.a - b.a) <= eps;
}

std::string str(const Color& c)
{
    std::ostringstream out;
    out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
    return out.str();
}

// Counts the palette's change signal.
struct SignalCount
{
    // The signal gets the address of the member, and the delegate captures this, so an instance
    // must stay where it was created and not be copied. Members are initialised before the
    // constructor's body runs, so the delegate is ready when it is attached.
    explicit SignalCount(zk::Signal<>& signal) { signal.attachDelegate(&delegate); }
    int count = 0;
    // Immediate delivery lets a test read the count directly after the edit that fires the signal.
    zk::Delegate<> delegate{ [this] { ++count; }, zk::TTM_IMMEDIATE };
};

// Pure red has hue 0, saturation 1 and brightness 1. The container lists alpha last, after the
// three HSV channels.
TEST(ParamColorTest, ChannelsFollowTheColourInContainerOrder)
{
    ParamColor red("Tint", Color(1, 0, 0, 1));
    EXPECT_EQ(channels(red), "Red=1.0000 Green=0.0000 Blue=0.0000 Hue=0.0000 Saturation=1.0000 "
                             "Brightness=1.0000 Alpha=1.0000");
    EXPECT_EQ(red.getParamNodeName(), "RangedParam[zk::Color]");
    EXPECT_EQ(red.getNodeName(), "ParamColor");
    // An index outside the channels, too high or negative, falls back to the red channel instead
    // of giving null.
    EXPECT_EQ(red.getChannel(9), red.getChannel(ParamColor::Red));
    EXPECT_EQ(red.getChannel(-1), red.getChannel(ParamColor::Red));
    EXPECT_EQ(red.getChannel(ParamColor::Hue)->getName(), "Hue");
}

// A channel edit recomputes the colour; the channels that follow are set silently and then told
// once, with the colour as originator; channels that do not change are not told.
TEST(ParamColorTest, ChannelEditsRecomputeTheColourAndTellOnlyChangedChannels)
{
    // All cases start from pure red. A hue of 1/3 turns it into green, so red falls to 0 and green
    // rises to 1 while blue, saturation and brightness keep their values. Raising green gives
    // yellow, where only the hue moves, from 0 to 1/6. Halving the brightness lowers red alone,
    // and alpha has no influence on the others.
    const struct
    {
        const char* name;
        int channel;
        double value;
        Color expected;
        std::vector<int> told; // channels whose listeners hear of it
    } cases[] = {
        { "hue a third", ParamColor::Hue, 1.0 / 3.0, Color(0, 1, 0, 1), { ParamColor::Red, ParamColor::Green } },
        { "alpha alone", ParamColor::Alpha, 0.5, Color(1, 0, 0, 0.5f), {} },
        { "green up", ParamColor::Green, 1.0, Color(1, 1, 0, 1), { ParamColor::Hue } },
        { "brightness half", ParamColor::Brightness, 0.5, Color(0.5f, 0, 0, 1), { ParamColor::Red } },
    };
    for (const auto& c : cases)
    {
        // Listeners first: they outlive the parameter.
        zktest::RecordingListener heard[7];
        zktest::RecordingListener colorListener;
        ParamColor color("Tint", Color(1, 0, 0, 1));
        for (int i = 0; i < 7; ++i)
            color.getChannel(i)->addListener(heard[i], false);
        color.addListener(colorListener, false);

        color.getChannel(c.channel)->setValue(c.value, zk::ValueChangeInfo(zk::ChangeSource::GUI));

        EXPECT_TRUE(near(color.color(), c.expected)) << c.name << " " << str(color.color());
        for (int i = 0; i < 7; ++i)
        {
            // The edited channel is left out: the table lists only the channels that follow it.
            if (i == c.channel)
                continue;
            const bool expectTold = std::find(c.told.begin(), c.told.end(), i) != c.told.end();
            // Value calls only: a range parameter also reports its phase source's state.
            std::vector<zktest::Heard> values;
            for (const auto& h : heard[i].calls())
                if (h.value)
                    values.push_back(h);
            // An ASSERT, because the lines below read the first element and must not run on an
            // empty list.
            ASSERT_EQ(values.size(), expectTold ? 1u : 0u) << c.name << " channel " << i << " " << heard[i].trace();
            if (expectTold)
            {
                // The originator is compared as an untyped address. The cast has to start from the
                // ParamColor pointer, because a pointer to one of its bases may hold a different
                // address.
                EXPECT_EQ(values[0].info.originator, static_cast<void*>(&color)) << c.name;
                // The source of the original edit is passed on to the channels that follow, so
                // their listeners can still tell a GUI edit.
                EXPECT_EQ(values[0].info.source, zk::ChangeSource::GUI) << c.name;
            }
        }
        // However many channels follow, the colour tells its own listeners once.
        EXPECT_EQ(colorListener.valueCalls(), 1) << c.name;
    }
}

// A shift of 4e-5 in two channels is ignored, and setValue returns false. A shift of 1e-4 in one
// channel is enough to count as a change.
TEST(ParamColorTest, ChangesWithinTheToleranceAreNone)
{
    // Declared before the colour so that they are destroyed after it, while it may still refer to
    // them.
    zktest::RecordingListener listener, red;
    ParamColor color("Tint", Color(0.25f, 0.5f, 0.75f, 1));
    color.addListener(listener, false);
    EXPECT_FALSE(color.setValue(Color(0.25f + 4e-5f, 0.5f, 0.75f - 4e-5f, 1), zk::ValueChangeInfo()));
    EXPECT_TRUE(listener.calls().empty());
    EXPECT_TRUE(color.setValue(Color(0.25f + 1e-4f, 0.5f, 0.75f, 1), zk::ValueChangeInfo()));

    // Silent: the colour's listeners hear nothing, the changed channels still tell theirs.
    listener.clear();
    // Attached only now, so the one call expected below can come only from the silent change and
    // not from the earlier ones.
    color.getChannel(ParamColor::Red)->addListener(red, false);
    color.setValue(Color(0.9f, 0.5f, 0.75f, 1), zk::ValueChangeInfo(zk::ChangeType_Silent));
    EXPECT_TRUE(listener.calls().empty());
    EXPECT_EQ(red.valueCalls(), 1);
}

// Hue, saturation and brightness against Python's colorsys, over colours users pick.
TEST(ParamColorTest, HsvChannelsAgreeWithPython)
{
    // Black and grey are included because hue has no natural value there, and for black saturation
    // has none either. The reference gives 0 for these.
    const std::vector<Color> colors = { Color(1, 0, 0, 1),       Color(0.2f, 0.4f, 0.6f, 1), Color(0.9f, 0.9f, 0.1f, 1),
                                        Color(0, 0, 0, 1),       Color(0.5f, 0.5f, 0.5f, 1), Color(0.3f, 0.1f, 0.8f, 1),
                                        Color(0.95f, 0.2f, 0.5f, 1), Color(0.1f, 0.7f, 0.3f, 1) };
    // Colours travel as text with six decimals and come back with five, so the rounding stays far
    // below the 1e-4 allowed in the comparison.
    std::string input;
    for (const Color& c : colors)
        input += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\n";
    const std::string out = zktest::runPython("import sys, colorsys\n"
                                              "for line in sys.stdin:\n"
                                              "    r, g, b = map(float, line.split())\n"
                                              "    print('%.5f %.5f %.5f' % colorsys.rgb_to_hsv(r, g, b))\n",
                                              input);
    std::istringstream expected(out);
    for (const Color& c : colors)
    {
        double h, s, v;
        // Stops the test if Python printed too little, since the numbers would then be
        // meaningless. Results are read in the order in which the colours were written.
        ASSERT_TRUE(expected >> h >> s >> v);
        ParamColor color("Tint", c);
        EXPECT_NEAR(color.getChannel(ParamColor::Hue)->getValue(), h, 1e-4) << str(c);
        EXPECT_NEAR(color.getChannel(ParamColor::Saturation)->getValue(), s, 1e-4) << str(c);
        EXPECT_NEAR(color.getChannel(ParamColor::Brightness)->getValue(), v, 1e-4) << str(c);
    }
}

// A pick in the palette moves the colour; a colour set afterwards stays, also when notifying.
TEST(ParamColorTest, AColourSetAfterAPalettePickStays)
{
    ParamColor color("Tint", Color(1, 0, 0, 1));
    auto list = color.getColorPalette()->getColors();
    // Index 3 of the default palette is yellow, hence the (1, 1, 0) expected next.
    list->setValueByIndex(3, zk::ValueChangeInfo(zk::ChangeSource::GUI));
    EXPECT_TRUE(near(color.color(), Color(1, 1, 0, 1))) << str(color.color());

    const Color mine(0.2f, 0.3f, 0.4f, 1.0f);
    // The three change types notify differently, but none may bring the picked entry back.
    for (zk::ChangeType type : { zk::ChangeType_NotifyOnChange, zk::ChangeType_AlwaysNotify, zk::ChangeType_Silent })
    {
        // Red moves by 0.1 per enumerator step, so that a later pass doesn't just set the colour
        // that is already there, which would be no change.
        color.setValue(mine.withRed(0.2f + 0.1f * static_cast<int>(type)), zk::ValueChangeInfo(type, zk::ChangeSource::GUI));
        EXPECT_TRUE(near(color.color(), mine.withRed(0.2f + 0.1f * static_cast<int>(type)))) << type << " " << str(color.color());
        // The list returns to position 0 without applying the entry found there: the colour
        // checked above is still the one that was set.
        EXPECT_EQ(list->getValueNormalized(), 0.0);
    }
}

// Nine palette entries span eight steps, so 0.5 * 8 = 4 names entry 4 exactly, and 0.0625 * 8 =
// 0.5 lies midway between black and red. With interpolation on, that gives half red.
TEST(ParamColorTest, PositionPicksOrBlendsPaletteEntries)
{
    ParamColor color("Tint", Color(1, 0, 0, 1));
    const ColorPalette& palette = *color.getColorPalette();
    EXPECT_EQ(color.denormalized(0.5), palette.getColor(4));
    color.setAnimationInterpolated(true);
    EXPECT_TRUE(near(color.denormalized(0.0625), Color(0.5f, 0, 0, 1)));
    // The description follows the flag.
    EXPECT_TRUE(color.getAnimationTarget().getDescription()->getRange<zk::ColorRange>()->interpolated);
}

// A description handed out keeps no pointer to a palette that is gone.
TEST(ParamColorTest, DescriptionForgetsThePaletteWithTheParameter)
{
    // Declared outside the inner block so that the description outlives the parameter it came
    // from.
    std::shared_ptr<zk::AnimationTargetDescription> description;
    {
        ParamColor color("Tint", Color(1, 0, 0, 1));
        description = color.getAnimationTarget().getDescription();
        // An ASSERT, because the next line dereferences the range.
        ASSERT_NE(description->getRange<zk::ColorRange>(), nullptr);
        EXPECT_EQ(description->getRange<zk::ColorRange>()->palette, color.getColorPalette());
    }
    // The colour range as a whole is gone, so a holder of the description has to check for null
    // before using it.
    EXPECT_EQ(description->getRange<zk::ColorRange>(), nullptr);
}

// The colour given to the constructor is the default. Both the colour and one channel are changed
// first, so the reset has to restore alpha as well as the other components.
TEST(ParamColorTest, ResetToDefaultRebuildsTheColourFromTheChannels)
{
    ParamColor color("Tint", Color(0.2f, 0.4f, 0.6f, 0.8f));
    color.setValue(Color(1, 1, 1, 1), zk::ValueChangeInfo());
    color.getChannel(ParamColor::Alpha)->setValue(0.1, zk::ValueChangeInfo());
    color.resetToDefault(zk::ValueChangeInfo(zk::ChangeType_Silent));
    // The tolerance is wider than the helper's default, since the colour is put together again
    // from its channel values.
    EXPECT_TRUE(near(color.color(), Color(0.2f, 0.4f, 0.6f, 0.8f), 1e-4f)) << str(color.color());
}

// Each property is moved away from what a plain ParamColor has, so a value that was not written or
// not read shows up as a difference.
TEST(ParamColorTest, XmlRoundTripKeepsColourModeFlagsAndPalette)
{
    ParamColor source("Tint", Color(0.2f, 0.4f, 0.6f, 1), 5);
    source.enablePalette(true);
    source.setAnimationInterpolated(true);
    // Flipping changes both the order and the names of the palette, which the name comparison at
    // the end relies on.
    source.getColorPalette()->flip();
    source.setValue(Color(0.1f, 0.2f, 0.3f, 0.4f), zk::ValueChangeInfo());
    const std::string xml = zktest::writeParam(source, false);
    // The node passed on below belongs to this document, which therefore has to stay alive while
    // the parameter is read.
    const auto document = zktest::parseXml(xml);
    // The creator returns a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<ParamColor> read(ParamColor::createParamFromXmlNode(document->first_node()));
    ASSERT_TRUE(read) << xml;
    EXPECT_EQ(read->getChannelMode(), 5);
    EXPECT_TRUE(read->isPaletteEnabled());
    EXPECT_TRUE(read->isAnimationInterpolated());
    // The values pass through text, so the round trip is held to 1e-3 and not to exact floats.
    EXPECT_TRUE(near(read->color(), Color(0.1f, 0.2f, 0.3f, 0.4f), 1e-3f)) << str(read->color());
    EXPECT_EQ(names(*read->getColorPalette()), names(*source.getColorPalette()));
    EXPECT_FALSE(read->getColorPalette()->isPaletteAtDefault());
}

// A whole colour gets a view with its name hidden, while a single channel gets a control and a
// multiplier that depend on its index.
TEST(ParamColorTest, ContainerCreatorsGiveTheChannelViews)
{
    zk::ParamContainer container("Box", false);
    auto color = container.addParamColor("Tint", Color(1, 0, 0, 1), false);
    EXPECT_EQ(*container.getViewForParam(*color)->get<style::hide_flags>(), zk::ParamView::HF_HIDE_NAME);
    // The last two rows use indices that name no channel. They still create a parameter, but with
    // the default view and no multiplier.
    const struct
    {
        int channel;
        uint32_t controlType; // 0: default view
        double multiplier;
    } cases[] = { { 0, 7, 255 }, { 1, 8, 255 }, { 2, 9, 255 }, { 3, 13, 100 }, { 4, 10, 360 },
                  { 5, 11, 100 }, { 6, 12, 100 }, { 7, 0, 0 }, { -1, 0, 0 } };
    for (const auto& c : cases)
    {
        auto channel = container.addParamColorChannel("C" + std::to_string(c.channel), c.channel, 0.5, false);
        const zk::ParamView* view = container.getViewForParam(*channel);
        // An ASSERT, because the view is dereferenced in both branches below.
        ASSERT_NE(view, nullptr) << c.channel;
        // The stored range ends at 1 whatever the multiplier is, even where that is 255 or 360.
        EXPECT_EQ(channel->getMinMaxRange().max, 1.0);
        if (c.controlType == 0)
        {
            EXPECT_FALSE(view->has(style::value_multiplier::id)) << c.channel;
            continue;
        }
        EXPECT_EQ(static_cast<uint32_t>(*view->get<style::control_type>()), c.controlType) << c.channel;
        EXPECT_EQ(*view->get<style::value_multiplier>(), c.multiplier) << c.channel;
    }
}

// The default palette against Python's own packing of the same bytes.
TEST(ColorPaletteTest, DefaultPaletteNamesOrderAndPackedValues)
{
    ParamColor color("Tint", Color(1, 0, 0, 1));
    const ColorPalette& palette = *color.getColorPalette();
    EXPECT_EQ(names(palette), "Black,Red,Green,Yellow,50 Grey,Blue,Magenta,Cyan,White");
    EXPECT_TRUE(palette.isPaletteAtDefault());
    // Red goes into the lowest byte and alpha into the highest. Pure red packs to 255 + 255 * 2^24
    // = 4278190335. The int() cuts off fractions, so a component of 0.5 becomes 127.
    const std::string out = zktest::runPython(
        "import struct\n"
        "for r, g, b in [(0,0,0),(1,0,0),(0,1,0),(1,1,0),(.5,.5,.5),(0,0,1),(1,0,1),(0,1,1),(1,1,1)]:\n"
        "    print(struct.unpack('<I', struct.pack('4B', int(r*255), int(g*255), int(b*255), 255))[0])\n");
    std::istringstream expected(out);
    for (size_t i = 0; i < palette.size(); ++i)
    {
        unsigned long packed = 0;
        ASSERT_TRUE(expected >> packed);
        EXPECT_EQ(palette.getColor(i).rgba(), packed) << palette.getName(i);
    }
    // The grey comes back as 127 / 255, about 0.498, and not as the 0.5 it is named after, so
    // comparisons with 0.5 need a tolerance.
    EXPECT_FLOAT_EQ(palette.getColor(4).r, 127.0f / 255.0f);
    // Only an exact match gets a colour name. A red of 0.999 falls back to its hex text.
    EXPECT_EQ(ColorPalette::getNameForColor(Color(1, 0, 0, 1)), "Red");
    EXPECT_EQ(ColorPalette::getNameForColor(Color(0.999f, 0, 0, 1)), Color(0.999f, 0, 0, 1).toHexString());
}

// One palette goes through the edits in sequence, so the entries and signal counts at a step
// depend on the steps before it.
TEST(ColorPaletteTest, EditingOperationsNameAndSignal)
{
    ParamColor color("Tint", Color(1, 0, 0, 1));
    ColorPalette& palette = *color.getColorPalette();
    SignalCount changed(palette.changedSignal);

    // Index -1 appends. The name is already taken by the default red, so a number is added and
    // counted up: "Red 2", then "Red 3".
    palette.addColor(Color::red, -1, true);
    palette.addColor(Color::red, -1, true);
    EXPECT_EQ(palette.getName(9), "Red 2");
    EXPECT_EQ(palette.getName(10), "Red 3");
    // With false as the last argument the entry is added without a signal, so the count stays at
    // 2.
    palette.addColor(Color::blue, -1, false);
    EXPECT_EQ(changed.count, 2);

    palette.toDefaultPalette();
    // The copy takes the given index and the new name, and the original moves one place down.
    palette.duplicateColor(1);
    EXPECT_EQ(names(palette), "Black,Red 2,Red,Green,Yellow,50 Grey,Blue,Magenta,Cyan,White");
    // Changing a colour keeps the entry's name, so "Black" may now stand for a dark grey.
    palette.changeColor(0, Color(0.1f, 0.1f, 0.1f, 1));
    EXPECT_EQ(palette.getName(0), "Black");
    EXPECT_TRUE(near(palette.getColor(0), Color(0.1f, 0.1f, 0.1f, 1)));
    // Takes out the copy again, which leaves nine entries and makes 9 the first invalid index for
    // the calls below.
    palette.removeColor(1);
    EXPECT_EQ(palette.size(), 9u);

    // Indices naming no entry: nothing, no signal.
    const int before = changed.count;
    palette.duplicateColor(9);
    palette.removeColor(-1);
    palette.changeColor(100, Color::red);
    palette.moveColor(0, 9);
    EXPECT_EQ(changed.count, before);

    // Reversing also renames: the former last entry becomes "White 2". The changed black ends up
    // at index 8.
    palette.flip();
    EXPECT_EQ(palette.getName(0), "White 2");
    EXPECT_TRUE(near(palette.getColor(8), Color(0.1f, 0.1f, 0.1f, 1)));
    EXPECT_FALSE(palette.isPaletteAtDefault());

    palette.toDefaultPalette();
    // Of the nine default colours, black, green, blue and cyan have no red, grey has 127 / 255,
    // and red, yellow, magenta and white have full red. Ascending order therefore gives four
    // zeros, the grey and four ones.
    palette.sort(ColorPalette::Red);
    for (size_t i = 0; i < palette.size(); ++i)
    {
        const float r = palette.getColor(i).r;
        const float expected = i < 4 ? 0.0f : (i == 4 ? 127.0f / 255.0f : 1.0f);
        EXPECT_FLOAT_EQ(r, expected) << i;
        // Sorting gives the entries numbered names just as flipping does, so the last character is
        // a 2.
        EXPECT_EQ(palette.getName(i).back(), '2') << palette.getName(i);
    }
    palette.clear();
    EXPECT_EQ(palette.size(), 0u);
    // An empty palette has nothing to pick or blend, and both lookups answer with black.
    EXPECT_EQ(palette.colorAt(0.5), Color::black);
    EXPECT_EQ(palette.mixedColorAt(0.5), Color::black);
    // Read after clearing, so that only sorting and flipping are measured. On an empty palette
    // neither fires the signal.
    const int cleared = changed.count;
    palette.sort(ColorPalette::Hue);
    palette.flip();
    EXPECT_EQ(changed.count, cleared);
}

// The target index is counted before the entry is taken out, and the entry lands in front of the
// one that stood there. Moving A from 0 to 2 puts it before C and gives B,A,C,D.
TEST(ColorPaletteTest, MoveColorRotatesEntries)
{
    // A target of 4 names no entry in a list of four and is refused without a signal. Moving an
    // entry onto itself changes nothing but still fires.
    const struct
    {
        int from, to;
        const char* expected;
        bool signals;
    } cases[] = { { 0, 2, "B,A,C,D", true }, { 3, 1, "A,D,B,C", true }, { 0, 4, "A,B,C,D", false },
                  { 2, 2, "A,B,C,D", true }, { -1, 0, "A,B,C,D", false } };
    // Letters stand in for the four colours.
    const Color abcd[] = { Color(0.1f, 0, 0, 1), Color(0.2f, 0, 0, 1), Color(0.3f, 0, 0, 1), Color(0.4f, 0, 0, 1) };
    for (const auto& c : cases)
    {
        ParamColor color("Tint", Color(1, 0, 0, 1));
        ColorPalette& palette = *color.getColorPalette();
        palette.clear();
        for (const Color& x : abcd)
            palette.addColor(x, -1, false);
        // Attached after the palette has been filled, so the count covers the move alone.
        SignalCount changed(palette.changedSignal);
        palette.moveColor(c.from, c.to);
        std::string order;
        // Turns the red value back into a letter. Rounding is needed because stored colours are
        // cut to bytes: 0.3 becomes 76 / 255, about 0.298, and times ten this rounds to 3, which
        // gives C.
        for (size_t i = 0; i < palette.size(); ++i)
            order += std::string(order.empty() ? "" : ",") + char('A' + std::lround(palette.getColor(i).r * 10) - 1);
        EXPECT_EQ(order, c.expected) << c.from << "->" << c.to;
        EXPECT_EQ(changed.count, c.signals ? 1 : 0) << c.from << "->" << c.to;
    }
}

// Positions pick an entry or blend two; the last position stays inside the list whatever its
// length (for some lengths 1 / (1 / (n - 1)) rounds up to n).
TEST(ColorPaletteTest, LookupsStayInsideTheListAtEverySize)
{
    ParamColor color("Tint", Color(1, 0, 0, 1));
    ColorPalette& palette = *color.getColorPalette();
    EXPECT_EQ(palette.getName(static_cast<size_t>(4)), "50 Grey");
    EXPECT_EQ(palette.colorAt(0.5), palette.getColor(4));
    EXPECT_EQ(palette.colorAt(1.0), palette.getColor(8));
    EXPECT_EQ(palette.mixedColorAt(0.5), palette.getColor(4));
    // With nine entries, 0.0625 falls halfway between the first two, so both weigh one half.
    EXPECT_TRUE(near(palette.mixedColorAt(0.0625), palette.getColor(0) * 0.5f + palette.getColor(1) * 0.5f));

    palette.clear();
    palette.addColor(Color(0.3f, 0.2f, 0.1f, 1), -1, false);
    // A single entry has no neighbour to blend with and no step width, as n - 1 is 0. It is
    // returned for any position.
    EXPECT_EQ(palette.mixedColorAt(0.7), Color(0.3f, 0.2f, 0.1f, 1));
    // One entry is already there, so n is also the length of the list after the entry has been
    // added.
    for (int n = 2; n <= 300; ++n)
    {
        palette.addColor(Color(static_cast<float>(n) / 300.0f, 0, 0, 1), -1, false);
        // Read back from the palette instead of reusing the colour passed in, because the stored
        // one has been cut to bytes.
        const Color last = palette.getColor(palette.size() - 1);
        // Covers the end, beyond it, just below it, a negative position and NaN. Only positions
        // from 1.0 up have a checked result; the others are looked up just to exercise the index
        // calculation at this length.
        for (double position : { 1.0, 1.5, std::nextafter(1.0, 0.0), -0.5, std::nan("") })
        {
            const Color mixed = palette.mixedColorAt(position);
            const Color picked = palette.colorAt(position);
            if (position >= 1.0)
            {
                EXPECT_EQ(mixed, last) << n;
                EXPECT_EQ(picked, last) << n;
            }
        }
    }
}

// Reading replaces the contents as one step: one signal for the whole palette, or none and no
// change if the text can't be parsed.
TEST(ColorPaletteTest, ReadingFiresOnceAndRefusesBadText)
{
    ParamColor source("Tint", Color(1, 0, 0, 1));
    // The source has to differ from a default palette, or the target's names would match without
    // anything having been read.
    source.getColorPalette()->flip();
    const std::string xml = zk::XmlUtils::writeXmlToString(*source.getColorPalette(), true);

    ParamColor target("Other", Color(1, 0, 0, 1));
    SignalCount changed(target.getColorPalette()->changedSignal);
    EXPECT_TRUE(zk::XmlUtils::loadXmlFromString(xml, *target.getColorPalette()));
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(names(*target.getColorPalette()), names(*source.getColorPalette()));
    // Reading the same again still fires.
    EXPECT_TRUE(zk::XmlUtils::loadXmlFromString(xml, *target.getColorPalette()));
    EXPECT_EQ(changed.count, 2);
    // The text breaks off inside a tag, so loading returns false. The checks after it show that
    // the earlier entries are still there and that no signal was fired.
    EXPECT_FALSE(zk::XmlUtils::loadXmlFromString("<ColorPalette><Params", *target.getColorPalette()));
    EXPECT_EQ(names(*target.getColorPalette()), names(*source.getColorPalette()));
    EXPECT_EQ(changed.count, 2);
}

} // namespace
