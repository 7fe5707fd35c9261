// The flat look and the button looks, painted into images (createComponentSnapshot, no display)
// and probed exactly.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/look/QNButtonLooks.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNDrawing.h"
#include "qn/look/QNFlatLookAndFeel.h"
#include "qn/widgets/QNTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using looktest::snapshot;

// Three opaque colours without a shared value, so one pixel tells whether the fill, the empty
// strip or the thumb was painted there.
const juce::Colour track{ 0xff00ff00u }, background{ 0xff000080u }, valueColour{ 0xffff0000u };

// A horizontal slider without a text box on the flat look, with distinct colours.
struct FlatSlider
{
    // The look is held by address, so it must outlive this object; the tests declare it first. The
    // size is set before anything asks for a position, because positions in pixels depend on it.
    explicit FlatSlider(qn::FlatLookAndFeel& look, double minimum, double maximum, double value, int height = 20)
    {
        slider.setLookAndFeel(&look);
        slider.setColour(juce::Slider::trackColourId, track);
        slider.setColour(juce::Slider::backgroundColourId, background);
        slider.setColour(qn::valueColourId, valueColour);
        slider.setRange(minimum, maximum);
        slider.setValue(value, juce::dontSendNotification);
        slider.setSize(120, height);
    }
    // JUCE expects no component to be using a look when the look is destroyed, so the slider lets
    // go of it here.
    ~FlatSlider() { slider.setLookAndFeel(nullptr); }
    // Cut down to a whole pixel column, for probing the image next to the thumb.
    int position() { return int(slider.getPositionOfValue(slider.getValue())); }
    // The first column drawn in the middle row.
    static int left(const juce::Image& image)
    {
        // Any alpha above 0 counts as drawn, so a faint edge would too. An image with an empty
        // middle row gives -1, which is no valid column.
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, image.getHeight() / 2).getAlpha() > 0)
                return x;
        return -1;
    }

    juce::Slider slider{ juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
};

TEST(FlatLookTest, SliderFills)
{
    qn::FlatLookAndFeel look;
    // The ranges from -1 to 1 are expected to fill from the centre, those from 0 to 1 from the
    // left end.
    const struct
    {
        const char* name;
        double minimum, maximum, value;
        bool fromCentre;
    } cases[] = {
        { "bipolar, positive", -1.0, 1.0, 0.5, true },  { "bipolar, zero", -1.0, 1.0, 0.0, true },
        { "bipolar, negative", -1.0, 1.0, -0.6, true }, { "unipolar", 0.0, 1.0, 0.5, false },
        { "unipolar, low", 0.0, 1.0, 0.1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FlatSlider s(look, c.minimum, c.maximum, c.value);
        const juce::Image image = snapshot(s.slider);
        // Taken from the slider and not written as a number, so the probes follow JUCE's own
        // layout of the track.
        const int pos = s.position();
        // The strip starts 2 left of the drawing area JUCE hands over.
        const int left = s.left(image);
        const int centre = int(s.slider.getPositionOfValue(0.0));
        const auto at = [&](int x) { return image.getPixelAt(x, 10).getARGB(); };
        // The thumb, 4 wide at the position.
        EXPECT_EQ(at(pos - 1), valueColour.getARGB());
        // One column on each side of the position shows that the thumb straddles it.
        EXPECT_EQ(at(pos + 1), valueColour.getARGB());
        if (c.fromCentre)
        {
            // At value 0 the thumb sits on the centre and there is no fill to probe: the midpoint
            // would hit the thumb. The margin of 4 keeps the midpoint clear of it.
            if (pos > centre + 4 || pos < centre - 4)
            {
                EXPECT_EQ(at((pos + centre) / 2), track.getARGB());
            }
            // The other side of the centre stays background.
            EXPECT_EQ(at(c.value >= 0.0 ? centre - 8 : centre + 8), background.getARGB());
            // Even for -0.6, with the thumb a fifth of the way along, the strip's left end lies
            // outside the fill, which runs between thumb and centre.
            EXPECT_EQ(at(left), background.getARGB());
        }
        else
        {
            // Without a centre the fill starts at the strip's left end and runs up to the thumb; 4
            // left and 6 right of the position are both clear of the thumb.
            EXPECT_EQ(at(left), track.getARGB());
            EXPECT_EQ(at(pos - 4), track.getARGB());
            EXPECT_EQ(at(pos + 6), background.getARGB());
        }
    }
}

TEST(FlatLookTest, SliderMarginAndDisabledColours)
{
    qn::FlatLookAndFeel look;
    // "vMargin" 3 at height 20: strip, fill and thumb rows 3 to 16.
    FlatSlider margined(look, 0.0, 1.0, 0.5);
    // The look finds the margin in the component's properties by this name, so it must be set
    // before the snapshot is painted.
    margined.slider.getProperties().set("vMargin", 3);
    const juce::Image image = snapshot(margined.slider);
    const int pos = margined.position();
    const int left = FlatSlider::left(image);
    // left() gives -1 for an empty row; stopping here avoids probing a column outside the image.
    ASSERT_GE(left, 0);
    // One column each for the strip's left end, the thumb and the empty part right of the thumb,
    // so that all three must keep the same margin. Row 17 is the first one below, 20 - 3.
    for (int x : { left, pos, pos + 10 })
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(image.getPixelAt(x, 2).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(x, 3).getAlpha(), 255);
        EXPECT_EQ(image.getPixelAt(x, 16).getAlpha(), 255);
        EXPECT_EQ(image.getPixelAt(x, 17).getAlpha(), 0);
    }

    FlatSlider disabled(look, -1.0, 1.0, 0.5);
    disabled.slider.setEnabled(false);
    const juce::Image off = snapshot(disabled.slider);
    // The midpoint between thumb and centre lies in the fill, and p itself in the thumb.
    const int p = disabled.position(), centre = int(disabled.slider.getPositionOfValue(0.0));
    // The track and value colours set by FlatSlider give way to fixed greys when the slider is
    // disabled.
    EXPECT_EQ(off.getPixelAt((p + centre) / 2, 10).getARGB(), 0xff2e2e2eu);
    EXPECT_EQ(off.getPixelAt(p, 10).getARGB(), 0xff3a3a39u);
}

TEST(FlatLookTest, PopupMenuItemSizes)
{
    qn::FlatLookAndFeel plain;
    qn::FlatLookAndFeel withFont(juce::Font(20.0f));
    EXPECT_EQ(withFont.getPopupMenuFont().getHeight(), 20.0f);
    EXPECT_EQ(plain.getPopupMenuFont().getHeight(), 13.0f);
    // The same sizes are expected for each standard height, so the menu's suggested height must
    // have no effect on the result.
    for (int standard : { 0, 17, 40 })
    {
        SCOPED_TRACE(standard);
        int w = 0, h = 0;
        plain.getIdealPopupMenuItemSize("", true, standard, w, h);
        // A separator has a fixed size, independent of font and text.
        EXPECT_EQ(w, 50);
        EXPECT_EQ(h, 10);
        plain.getIdealPopupMenuItemSize("Open", false, standard, w, h);
        // 13 * 1.3 = 16.9, rounded to 17. The width below then adds one item height on each side
        // of the text, 34 in all.
        EXPECT_EQ(h, juce::roundToInt(13.0f * 1.3f));
        EXPECT_EQ(w, juce::Font(13.0f).getStringWidth("Open") + 2 * h);
        withFont.getIdealPopupMenuItemSize("Open", false, standard, w, h);
        // 20 * 1.3 = 26, so the item height follows the font given to the constructor.
        EXPECT_EQ(h, 26);
        EXPECT_EQ(w, juce::Font(20.0f).getStringWidth("Open") + 26 * 2);
    }
}

TEST(FlatLookTest, ButtonFacesAndEdges)
{
    qn::FlatLookAndFeel look;
    const juce::Colour down(0xff5ad9ecu), hover(0xff477d89u);
    constexpr int w = 40, h = 20;
    const struct
    {
        const char* name;
        bool enabled, toggled;
        juce::Button::ButtonState state;
        int edges;
        uint32_t face;
        bool leftLine, rightLine;
    } cases[] = {
        { "idle", true, false, juce::Button::buttonNormal, 0, 0x00000000u, false, false },
        { "toggled", true, true, juce::Button::buttonNormal, 0, down.getARGB(), false, false },
        { "hovered", true, false, juce::Button::buttonOver, 0, hover.getARGB(), false, false },
        { "disabled toggled", false, true, juce::Button::buttonNormal, 0, 0x00000000u, false, false },
        { "disabled toggled, hovered", false, true, juce::Button::buttonOver, 0, hover.getARGB(), false, false },
        { "connected both", true, false, juce::Button::buttonNormal,
          juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, 0x00000000u, true, true },
        { "connected left", true, true, juce::Button::buttonNormal, juce::Button::ConnectedOnLeft, down.getARGB(), true,
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the button, so it is destroyed after it; the button is a child that the
        // parent does not own.
        juce::Component parent;
        parent.setColour(qn::buttonDownColourId, down);
        parent.setColour(qn::buttonHoverColourId, hover);
        juce::TextButton button("");
        parent.addAndMakeVisible(button);
        button.setLookAndFeel(&look);
        button.setBounds(0, 0, w, h);
        button.setEnabled(c.enabled);
        button.setToggleState(c.toggled, juce::dontSendNotification);
        button.setConnectedEdges(c.edges);
        // Must come after setEnabled(): JUCE puts a button back to its normal state when it
        // becomes disabled, which would undo the hover state that the "disabled toggled, hovered"
        // case needs.
        button.setState(c.state);
        const juce::Image image = snapshot(button);
        // Near the top and away from both side edges, so a separator cannot be mistaken for the
        // face.
        EXPECT_EQ(image.getPixelAt(w / 2, 2).getARGB(), c.face);
        EXPECT_EQ(image.getPixelAt(0, h / 2) == juce::Colours::black, c.leftLine);
        EXPECT_EQ(image.getPixelAt(w - 1, h / 2) == juce::Colours::black, c.rightLine);
        button.setLookAndFeel(nullptr);
    }

    // A slider's own buttons are made on its look, transparent, and get no separators.
    juce::Slider slider(juce::Slider::IncDecButtons, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&look);
    slider.setSize(80, 20);
    // Counted so that the checks in the loop cannot pass merely because no button was found.
    int buttons = 0;
    for (auto* child : slider.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child))
        {
            ++buttons;
            EXPECT_EQ(&b->getLookAndFeel(), &look);
            EXPECT_TRUE(b->getButtonText() == "+" || b->getButtonText() == "-");
            EXPECT_EQ(b->findColour(juce::TextButton::buttonColourId), juce::Colours::transparentBlack);
            // The buttons do have connected edges, so the missing black lines below come from the
            // look treating a slider's buttons differently, not from the edges being unset.
            EXPECT_TRUE(b->isConnectedOnLeft() || b->isConnectedOnRight() || b->isConnectedOnTop() ||
                        b->isConnectedOnBottom());
            const juce::Image image = snapshot(*b);
            EXPECT_NE(image.getPixelAt(0, b->getHeight() / 2), juce::Colours::black);
            EXPECT_NE(image.getPixelAt(b->getWidth() - 1, b->getHeight() / 2), juce::Colours::black);
        }
    EXPECT_EQ(buttons, 2);
    slider.setLookAndFeel(nullptr);
}

// A full block: its glyph covers whole pixels, which then hold the text colour exactly.
const juce::String blocks = juce::String::fromUTF8("\xe2\x96\x88\xe2\x96\x88");

TEST(FlatLookTest, ButtonTextColours)
{
    qn::FlatLookAndFeel look;
    const juce::Colour on(0xff00ffffu), off(0xffffff00u);
    // The name is a parameter because the look's result depends on it: see the "recordButton"
    // case. Callers must clear the look before it is destroyed.
    const auto button = [&](const char* name, bool enabled, bool toggled) {
        auto b = std::make_unique<juce::TextButton>(name);
        b->setButtonText(blocks);
        b->setLookAndFeel(&look);
        b->setColour(juce::TextButton::textColourOnId, on);
        b->setColour(juce::TextButton::textColourOffId, off);
        // With the toggled face transparent, the text is what remains to be found as the most
        // opaque pixel.
        b->setColour(qn::buttonDownColourId, juce::Colours::transparentBlack);
        b->setSize(80, 24);
        b->setEnabled(enabled);
        b->setToggleState(toggled, juce::dontSendNotification);
        return b;
    };
    const struct
    {
        const char* name;
        bool enabled, toggled;
        // The first colour is expected from normal painting, the second from calling
        // drawButtonTextWithOffset() directly. They differ when disabled: painting gives the dark
        // grey, while the direct call gives the on colour, or the off colour for "recordButton".
        uint32_t text, withOffset;
    } cases[] = {
        { "plain", false, false, 0xff161514u, on.getARGB() },
        { "recordButton", false, false, 0xff161514u, off.getARGB() },
        { "plain", true, false, off.getARGB(), off.getARGB() },
        { "plain", true, true, on.getARGB(), on.getARGB() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.enabled ? " enabled" : " disabled") + (c.toggled ? " on" : ""));
        auto b = button(c.name, c.enabled, c.toggled);
        EXPECT_EQ(looktest::mostOpaquePixel(snapshot(*b)).getARGB(), c.text);
        juce::Image image(juce::Image::ARGB, 80, 24, true);
        {
            juce::Graphics g(image);
            // Drawn into a cleared image without the rest of the button, so the pixel found can
            // only belong to the text.
            look.drawButtonTextWithOffset(g, *b, { 3, 1 }, false, false);
        }
        EXPECT_EQ(looktest::mostOpaquePixel(image).getARGB(), c.withOffset);
        b->setLookAndFeel(nullptr);
    }

    // "Font Size" of a style target sets the text's height: a taller text covers more rows.
    const auto rows = [](const juce::Image& image) {
        // Counts rows holding at least one fully opaque pixel; the break keeps a row from being
        // counted twice.
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getAlpha() == 255)
                {
                    ++n;
                    break;
                }
        return n;
    };
    qn::QNTextButton styled("styled");
    styled.setButtonText(blocks);
    styled.setLookAndFeel(&look);
    styled.setSize(80, 30);
    // Measured before the style is set, as the reference for the same button and text.
    const int plainRows = rows(snapshot(styled));
    // The alternative is named explicitly, so the value is stored as a long long and not as
    // another type that 20 could convert to.
    styled.style["Font Size"] = zk::StyleValue(std::in_place_type<long long>, 20LL);
    EXPECT_GT(rows(snapshot(styled)), plainRows + 3);
    styled.setLookAndFeel(nullptr);
}

TEST(FlatLookTest, IdleComboBoxShowsNoBackground)
{
    qn::FlatLookAndFeel look;
    juce::ComboBox box("flat");
    box.setLookAndFeel(&look);
    box.setSize(120, 24);
    const juce::Image image = snapshot(box);
    // Left of the arrow and with no item selected, so a pixel here could only come from a
    // background.
    EXPECT_EQ(image.getPixelAt(20, 12).getAlpha(), 0);
    // The arrow: s = 0.35 h, pointing down, 5 from the right edge; drawn also when disabled.
    const float s = 24.0f * 0.35f;
    // With s = 8.4 this is x = 110 (from 110.8) and y = 10 (from 10.9), a point inside the arrow.
    const int ax = int(120.0f - s - 5.0f + s / 2.0f), ay = int(12.0f - s / 4.0f + 1.0f);
    EXPECT_EQ(image.getPixelAt(ax, ay).getARGB(), 0xffffffffu);
    box.setEnabled(false);
    EXPECT_EQ(snapshot(box).getPixelAt(ax, ay).getARGB(), 0xffffffffu);
    box.setLookAndFeel(nullptr);
}

TEST(ButtonLooksTest, FontFromTheWidth)
{
    qn::IconTextButtonLookAndFeel icon;
    qn::FlatIconTextButtonLookAndFeel flat;
    qn::ABCButtonLookAndFeel abc(qn::getIconFont());
    const float b128 = float(qn::getIconFont().withHeight(128.0f).getStringWidth("B"));
    // Guards the division below: an icon font without a usable "B" would give width 0.
    ASSERT_GT(b128, 0.0f);
    const struct
    {
        const char* name;
        juce::LookAndFeel& look;
        float scale, factor;
    } cases[] = { { "icon", icon, icon.glyphScale, 0.5f },
                  { "flat", flat, flat.glyphScale, 0.33f },
                  { "abc", abc, abc.glyphScale, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The scale turns a button width into a font height. As text width grows with font height,
        // "B" comes out at about factor times the button's width: for 20 pixels that is 10, 6.6
        // and 20.
        EXPECT_FLOAT_EQ(c.scale, 128.0f / b128 * c.factor);
        juce::TextButton button("g");
        button.setSize(20, 40);
        // The height passed in must not matter, not even 0 or one far above the button's own 40:
        // the expected font height is 20 * scale each time.
        for (int height : { 0, 13, 40, 400 })
            EXPECT_FLOAT_EQ(c.look.getTextButtonFont(button, height).getHeight(), 20.0f * c.scale) << height;
    }
}

TEST(ButtonLooksTest, FacesAndColours)
{
    qn::FlatIconTextButtonLookAndFeel flat;
    qn::ABCButtonLookAndFeel abc(qn::getIconFont());
    // Leaves the button attached to the look, so each user detaches it again before the looks go
    // out of scope.
    const auto make = [](juce::LookAndFeel& look, const juce::String& text, int w, int h) {
        auto b = std::make_unique<juce::TextButton>("g");
        b->setButtonText(text);
        b->setLookAndFeel(&look);
        b->setSize(w, h);
        return b;
    };

    // Flat icon-text: separators on the left and right connected edges, full height; no face.
    auto connected = make(flat, "", 30, 20);
    connected->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    auto free = make(flat, "", 30, 20);
    // Toggled on but without text or connected edges: the toggle alone must not paint a face.
    free->setToggleState(true, juce::dontSendNotification);
    const juce::Image lines = snapshot(*connected), none = snapshot(*free);
    for (int y = 0; y < 20; ++y)
    {
        EXPECT_EQ(lines.getPixelAt(0, y), juce::Colours::black) << y;
        EXPECT_EQ(lines.getPixelAt(29, y), juce::Colours::black) << y;
        EXPECT_EQ(lines.getPixelAt(15, y).getAlpha(), 0) << y;
        // ASSERT ends the test at the first wrong pixel, where EXPECT could report up to 600.
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(none.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
    }

    // Disabled and toggled on: the flat icon-text look tests the toggle first, the ABC look the
    // enabled state. "A" is a solid block in the icon font.
    const struct
    {
        const char* name;
        juce::LookAndFeel& look;
        bool enabled, toggled;
        juce::Button::ButtonState state;
        bool ownHover;
        uint32_t colour;
    } cases[] = {
        { "flat disabled on", flat, false, true, juce::Button::buttonNormal, false, 0xff5ad9ecu },
        { "flat disabled off", flat, false, false, juce::Button::buttonNormal, false, 0xff161514u },
        { "flat off", flat, true, false, juce::Button::buttonNormal, false, 0xffffffffu },
        { "abc disabled on", abc, false, true, juce::Button::buttonNormal, false, 0xff161514u },
        { "abc on", abc, true, true, juce::Button::buttonNormal, false, 0xff5ad9ecu },
        { "abc hovered", abc, true, false, juce::Button::buttonOver, false, 0xff477d89u },
        { "abc hovered, own colour", abc, true, false, juce::Button::buttonOver, true, 0xffff00ffu },
        { "abc off", abc, true, false, juce::Button::buttonNormal, false, 0xff236372u },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto b = make(c.look, "A", 60, 60);
        b->setEnabled(c.enabled);
        b->setToggleState(c.toggled, juce::dontSendNotification);
        // Set last, since a change of the enabled state makes JUCE work out the button's state
        // anew.
        b->setState(c.state);
        // A colour set on the button itself must win over the look's hover colour, 0xff477d89 in
        // the case before.
        if (c.ownHover)
            b->setColour(qn::buttonHoverColourId, juce::Colour(0xffff00ffu));
        EXPECT_EQ(looktest::mostOpaquePixel(snapshot(*b)).getARGB(), c.colour);
        b->setLookAndFeel(nullptr);
    }
    connected->setLookAndFeel(nullptr);
    free->setLookAndFeel(nullptr);
}

TEST(ButtonLooksTest, ABCGlyphSitsASixthHigh)
{
    qn::ABCButtonLookAndFeel abc(qn::getIconFont());
    // A sixth of the height, rounded down: 40 / 6 gives 6 and 13 / 6 gives 2.
    for (const auto& [h, raised] : { std::pair{ 40, 6 }, std::pair{ 13, 2 } })
    {
        SCOPED_TRACE(h);
        juce::TextButton button("g");
        button.setButtonText("A");
        button.setLookAndFeel(&abc);
        button.setSize(30, h);
        const juce::Image image = snapshot(button);
        // The same glyph centred in the whole button, for comparison.
        juce::Image centred(juce::Image::ARGB, 30, h + raised, true);
        {
            // The inner scope ends the Graphics object before the image's pixels are read.
            juce::Graphics g(centred);
            g.setColour(qn::colours::accentDark);
            // The font comes from the look itself, so the two glyphs have the same size and can
            // differ only in position.
            g.setFont(abc.getTextButtonFont(button, h));
            // Centred in h rows although the image is taller; the extra rows let the comparison
            // below read past the button's height.
            g.drawText("A", 0, 0, 30, h, juce::Justification::centred, false);
        }
        // Row y of the button must equal row y + raised of the reference. For h = 40 that pairs
        // row 0 with row 6 and row 39 with row 45.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ(image.getPixelAt(x, y), y + raised < centred.getHeight() ? centred.getPixelAt(x, y + raised)
                                                                                   : juce::Colour())
                    << x << "," << y;
        button.setLookAndFeel(nullptr);
    }
}

} // namespace
