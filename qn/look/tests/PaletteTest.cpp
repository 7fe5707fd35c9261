// The named colours and the base look's colour scheme, as ARGB values.
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/look/QNColours.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// getARGB() packs a colour as alpha, red, green, blue from the highest byte down: accent,
// 0xff5ad9ec, is opaque with red 0x5a, green 0xd9 and blue 0xec.
TEST(PaletteTest, NamedColoursAreTheirArgbValues)
{
    const struct
    {
        const char* name;
        juce::Colour colour;
        uint32_t argb;
    } cases[] = {
        { "accent", qn::colours::accent, 0xff5ad9ec },       { "accentDark", qn::colours::accentDark, 0xff236372 },
        { "slate", qn::colours::slate, 0xff455256 },         { "panel", qn::colours::panel, 0xff2a2a2a },
        { "green", qn::colours::green, 0xffafef5d },         { "greenDark", qn::colours::greenDark, 0xff4f7051 },
        { "control", qn::colours::control, 0xff3a3a39 },     { "controlLight", qn::colours::controlLight, 0xff50504f },
        { "text", qn::colours::text, 0xffffffff },
    };
    // A wrong colour does not end the loop, so one run reports all that differ, each by its name.
    for (const auto& c : cases)
        EXPECT_EQ(c.colour.getARGB(), c.argb) << c.name;
}

// Compares the look with a written-out table. Only the ids listed are checked, so an entry added
// to the look needs a row here, and a changed one has to be changed in both places. Opaque entries
// repeat palette values as literals, such as 0xff3a3a39 for control, and do not follow the named
// constants.
TEST(PaletteTest, BaseLookSetsEverySchemeEntry)
{
    using namespace juce;
    // Alpha forms as literals: JUCE 7 rounds withAlpha to nearest, so these pin the bytes we mean.
    const struct
    {
        int id;
        // The alpha byte must match exactly. Half of 255 is 127.5, which rounds to 128 or 0x80,
        // while the toolbar's mouse-down entry has 0x7f; building that value with withAlpha(0.5f)
        // here would change what is expected.
        uint32_t argb;
    } scheme[] = {
        { TextButton::buttonColourId, 0xff3a3a39 },
        { TextButton::buttonOnColourId, 0xff5ad9ec },
        { TextButton::textColourOffId, 0xffffffff },
        { TextButton::textColourOnId, 0xff000000 },
        { ToggleButton::textColourId, 0xffffffff },
        { TextEditor::backgroundColourId, 0x00000000 },
        { TextEditor::textColourId, 0xffffffff },
        { TextEditor::highlightColourId, 0xcc236372 },
        { TextEditor::highlightedTextColourId, 0xffffffff },
        { CaretComponent::caretColourId, 0xff5ad9ec },
        { TextEditor::outlineColourId, 0x00000000 },
        { TextEditor::focusedOutlineColourId, 0xff3a3a39 },
        { TextEditor::shadowColourId, 0x38000000 },
        { Label::backgroundColourId, 0x00000000 },
        { Label::textColourId, 0xffffffff },
        { Label::outlineColourId, 0x00000000 },
        { Label::backgroundWhenEditingColourId, 0xff000000 },
        { ScrollBar::thumbColourId, 0xffbbbbdd },
        { ScrollBar::backgroundColourId, 0x00000000 },
        { TreeView::linesColourId, 0x00000000 },
        { TreeView::backgroundColourId, 0x00000000 },
        { PopupMenu::backgroundColourId, 0xff343434 },
        { PopupMenu::textColourId, 0xffffffff },
        { PopupMenu::headerTextColourId, 0xffffffff },
        { PopupMenu::highlightedTextColourId, 0xffffffff },
        { PopupMenu::highlightedBackgroundColourId, 0x1affffff },
        { ComboBox::textColourId, 0xffffffff },
        { ComboBox::backgroundColourId, 0xff3a3a39 },
        { ComboBox::buttonColourId, 0xff3a3a39 },
        { ComboBox::outlineColourId, 0x00000000 },
        { ListBox::backgroundColourId, 0xffffffff },
        { ListBox::outlineColourId, 0x00000000 },
        { Slider::backgroundColourId, 0xff080808 },
        { Slider::thumbColourId, 0xff236372 },
        { Slider::trackColourId, 0xff2a2a2a },
        { Slider::rotarySliderOutlineColourId, 0x66000000 },
        { Slider::textBoxTextColourId, 0xffffffff },
        { Slider::textBoxBackgroundColourId, 0x00000000 },
        { Slider::textBoxOutlineColourId, 0x00000000 },
        { Slider::textBoxHighlightColourId, 0xff5ad9ec },
        { AlertWindow::backgroundColourId, 0xff2a2a2a },
        { AlertWindow::textColourId, 0xffffffff },
        { AlertWindow::outlineColourId, 0xff666666 },
        { ProgressBar::backgroundColourId, 0x4c5ad9ec },
        { ProgressBar::foregroundColourId, 0xb35ad9ec },
        { TooltipWindow::backgroundColourId, 0xffeeeebb },
        { TooltipWindow::textColourId, 0xff000000 },
        { TooltipWindow::outlineColourId, 0x4c000000 },
        { Toolbar::backgroundColourId, 0xfff6f8f9 },
        { Toolbar::separatorColourId, 0x4c000000 },
        { Toolbar::buttonMouseOverBackgroundColourId, 0x4c0000ff },
        { Toolbar::buttonMouseDownBackgroundColourId, 0x7f0000ff },
    };
    // The look is asked directly, with no component in between, so no colour set on a component or
    // its parents can answer for it.
    qn::KestrovaLookAndFeelInstance look;
    for (const auto& entry : scheme)
    {
        // findColour() falls back to opaque black for an id that was never set. The entries
        // expecting 0xff000000, such as TextButton::textColourOnId, would then match by accident,
        // so being specified is checked on its own. A fully transparent entry, 0x00000000, still
        // counts as specified.
        EXPECT_TRUE(look.isColourSpecified(entry.id)) << std::hex << entry.id;
        // std::hex affects only the message, where it prints the id as the JUCE headers write it;
        // the two colour values in a failure are printed in decimal.
        EXPECT_EQ(look.findColour(entry.id).getARGB(), entry.argb) << std::hex << "colour id 0x" << entry.id;
    }
    // The library's own ids are left to components.
    for (int id : { qn::buttonHoverColourId, qn::buttonDownColourId, qn::tickColourId, qn::valueColourId })
        EXPECT_FALSE(look.isColourSpecified(id)) << std::hex << id;
}

} // namespace
